#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/shell/core/bridge_protocol.hpp"
#include "app/shell/core/scope.hpp"
#include "tests/support/call.hpp"

using namespace voz;
namespace fs = std::filesystem;

TEST(BridgeProtocol, ReadsOnlyMessagesThatCarryThePageToken) {
  auto invoke = shell::parse_bridge_message(
      R"({"token":"t0k","kind":"invoke","command":"get_editor_preferences","args":{"a":[1,2]}})", "t0k");
  ASSERT_TRUE(invoke) << invoke.error();
  EXPECT_EQ(invoke->kind, shell::MessageKind::Invoke);
  EXPECT_EQ(invoke->name, "get_editor_preferences");
  EXPECT_EQ(invoke->args.dump(), R"({"a":[1,2]})");

  auto op = shell::parse_bridge_message(R"({"token":"t0k","kind":"shell","operation":"dialog.open"})", "t0k");
  ASSERT_TRUE(op);
  EXPECT_EQ(op->kind, shell::MessageKind::Shell);
  EXPECT_EQ(op->args.dump(), "{}");

  for (const char* bad : {R"({"kind":"invoke","command":"x"})", R"({"token":"other","kind":"invoke","command":"x"})",
                          R"({"token":"t0k","kind":"eval","command":"x"})", R"({"token":"t0k","kind":"invoke"})",
                          R"({"token":"t0k","kind":"invoke","command":5})", R"(["t0k"])", "not json"})
    EXPECT_FALSE(shell::parse_bridge_message(bad, "t0k")) << bad;
}

TEST(BridgeProtocol, RepliesAndEventScriptsAreValidJson) {
  EXPECT_EQ(shell::reply_ok(R"({"x":1})"), R"({"ok":true,"value":{"x":1}})");
  EXPECT_EQ(shell::reply_ok(""), R"({"ok":true,"value":null})");
  EXPECT_EQ(shell::reply_error("Command nope not found"), R"({"ok":false,"error":"Command nope not found"})");
  EXPECT_EQ(shell::reply_error("quote \" and\nline"), R"({"ok":false,"error":"quote \" and\nline"})");
  EXPECT_EQ(shell::event_delivery_script("__d", "vozododer:new-book", "null"),
            R"((() => { const d = window["__d"]; if (typeof d === 'function') d("vozododer:new-book", null); })();)");
  for (const char* ok : {"vozododer:new-book", "a/b_c-1"}) EXPECT_TRUE(shell::valid_event_name(ok)) << ok;
  for (const char* bad : {"", "vozododer:new book", "x');alert(1);('", "naïve"})
    EXPECT_FALSE(shell::valid_event_name(bad)) << bad;
}

// Runs the injected user script in Node with a stand-in for WebKit's message channel.
TEST(BridgeProtocol, UserScriptDrivesCallsEventsAndAssetUrls) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  voz::testing::TempHome home;
  shell::BridgeScriptOptions options{"secret-token", "__vozododer_event_test", true};
  std::ofstream(home.root / "bridge.js") << shell::bridge_user_script(options);
  std::ofstream(home.root / "harness.js") << R"JS(
const fs = require('fs');
const posted = [];
globalThis.window = globalThis;
window.top = window;
window.webkit = { messageHandlers: { vozododer: { postMessage(text) {
  const m = JSON.parse(text);
  posted.push(m);
  if (m.kind === 'invoke' && m.command === 'fails') return Promise.resolve(JSON.stringify({ ok: false, error: 'Project path is not a directory: /x' }));
  if (m.kind === 'invoke') return Promise.resolve(JSON.stringify({ ok: true, value: { echoed: m.args } }));
  return Promise.resolve(JSON.stringify({ ok: true, value: null }));
} } } };
eval(fs.readFileSync(process.argv[2], 'utf8'));
(async () => {
  const out = {};
  const b = window.__VOZODODER__;
  out.invoke = await b.invoke('get_editor_preferences');
  out.invokeArgs = await b.invoke('load', { request: { projectPath: '/p' } });
  try { await b.invoke('fails', {}); } catch (e) { out.rejected = e; out.rejectedType = typeof e; }
  const cyclic = {}; cyclic.self = cyclic;
  const pending = b.invoke('cyclic', cyclic);
  out.cyclicIsPromise = pending instanceof Promise;
  try { await pending; } catch (e) { out.cyclicType = typeof e; }
  out.shell = await b.shell('window.is_fullscreen');
  const seen = [];
  const un1 = await b.listen('vozododer:new-book', (e) => seen.push(['one', e.event, e.payload]));
  await b.listen('vozododer:new-book', (e) => seen.push(['two', e.event, e.payload]));
  await b.listen('vozododer:open-book', (e) => seen.push(['three', e.event, e.payload]));
  window.__vozododer_event_test('vozododer:new-book', null);
  un1();
  window.__vozododer_event_test('vozododer:new-book', { n: 2 });
  window.__vozododer_event_test('vozododer:rebuild-index', null);
  out.seen = seen;
  try { await b.listen('bad name', () => {}); } catch (e) { out.badName = e; }
  out.asset = b.assetUrl('/home/ann/My Book/cover #1.png');
  b.invoke = null;
  out.frozen = typeof window.__VOZODODER__.invoke;
  window.__VOZODODER__ = 5;
  out.stillThere = typeof window.__VOZODODER__;
  await new Promise((r) => setTimeout(r, 0));
  out.posted = posted.map((m) => [m.token, m.kind, m.command || m.operation || m.event, m.args === undefined ? null : m.args]);
  console.log(JSON.stringify(out));
})();
)JS";
  const std::string cmd =
      "node " + (home.root / "harness.js").string() + " " + (home.root / "bridge.js").string() + " 2>&1";
  std::string output;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    ASSERT_EQ(::pclose(p), 0) << output;
  }
  auto parsed = json::parse(output);
  ASSERT_TRUE(parsed) << output;
  const json::Value& out = *parsed;
  EXPECT_EQ(out["invoke"].dump(), R"({"echoed":{}})");
  EXPECT_EQ(out["invokeArgs"].dump(), R"({"echoed":{"request":{"projectPath":"/p"}}})");
  EXPECT_EQ(out["rejected"], "Project path is not a directory: /x");
  EXPECT_EQ(out["rejectedType"], "string");
  // arguments that cannot be sent reject the call instead of throwing at the caller
  EXPECT_EQ(out["cyclicIsPromise"], true);
  EXPECT_EQ(out["cyclicType"], "string");
  EXPECT_TRUE(out["shell"].is_null());
  EXPECT_EQ(out["seen"].dump(),
            R"([["one","vozododer:new-book",null],["two","vozododer:new-book",null],["two","vozododer:new-book",{"n":2}]])");
  EXPECT_EQ(out["badName"], "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  EXPECT_EQ(out["asset"], shell::asset_url_for("/home/ann/My Book/cover #1.png"));
  EXPECT_EQ(out["frozen"], "function");
  EXPECT_EQ(out["stillThere"], "object");
  // every message carries the token; trace mode acknowledges each listener call
  const json::Value& posted = out["posted"];
  for (const auto& m : posted) EXPECT_EQ(m[0], "secret-token");
  std::vector<std::string> kinds;
  for (const auto& m : posted) kinds.push_back(m[1].get<std::string>() + ":" + m[2].get<std::string>());
  EXPECT_EQ(kinds, (std::vector<std::string>{"invoke:get_editor_preferences", "invoke:load", "invoke:fails",
                                             "shell:window.is_fullscreen", "delivered:vozododer:new-book",
                                             "delivered:vozododer:new-book", "delivered:vozododer:new-book"}));
}

TEST(BridgeProtocol, UserScriptStaysOutOfSubframes) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  voz::testing::TempHome home;
  std::ofstream(home.root / "bridge.js") << shell::bridge_user_script({"t", "__d", false});
  std::ofstream(home.root / "harness.js") << R"JS(
globalThis.window = globalThis;
window.top = {};
window.webkit = { messageHandlers: { vozododer: { postMessage() { return Promise.resolve('{}'); } } } };
eval(require('fs').readFileSync(process.argv[2], 'utf8'));
console.log(typeof window.__VOZODODER__);
)JS";
  const std::string cmd = "node " + (home.root / "harness.js").string() + " " + (home.root / "bridge.js").string();
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[64] = {0};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  ::pclose(p);
  EXPECT_EQ(std::string(buf, n), "undefined\n");
}
