/*
 * Checks the channel between the web page and the native shell from both ends. The first tests
 * call the C++ functions that parse page messages and build replies and event scripts. The later
 * ones run the generated JavaScript in Node, where a harness plays the shell's channel, records
 * what is posted and prints one JSON line for the C++ side to compare. The two scripts share a
 * document but not their globals, so the tests can tell what the page's own scripts are able to
 * see. Without Node the later tests are skipped.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/shell/logic/bridge_protocol.hpp"
#include "app/shell/logic/scope.hpp"
#include "tests/support/call.hpp"

using namespace voz;
namespace fs = std::filesystem;

TEST(BridgeProtocol, ReadsOnlyMessagesThatCarryThePageToken) {
  // The name comes from a different field for each kind: command for invoke, operation for shell,
  // step for page. All three end up in name.
  auto invoke = shell::parse_bridge_message(
      R"({"token":"t0k","kind":"invoke","command":"get_editor_preferences","args":{"a":[1,2]}})", "t0k");
  ASSERT_TRUE(invoke) << invoke.error();
  EXPECT_EQ(invoke->kind, shell::MessageKind::Invoke);
  EXPECT_EQ(invoke->name, "get_editor_preferences");
  EXPECT_EQ(invoke->args.dump(), R"({"a":[1,2]})");

  auto op = shell::parse_bridge_message(R"({"token":"t0k","kind":"shell","operation":"dialog.open"})", "t0k");
  ASSERT_TRUE(op);
  EXPECT_EQ(op->kind, shell::MessageKind::Shell);
  // Absent args become an empty object, so a handler does not have to tell the two apart.
  EXPECT_EQ(op->args.dump(), "{}");

  auto step = shell::parse_bridge_message(R"({"token":"t0k","kind":"page","step":"first-screen"})", "t0k");
  ASSERT_TRUE(step);
  EXPECT_EQ(step->kind, shell::MessageKind::Page);
  EXPECT_EQ(step->name, "first-screen");

  // In order: no token, a wrong token, an unknown kind, no command, a command that is not text, a
  // page message without its step, an array instead of an object, and text that is not JSON.
  for (const char* bad :
       {R"({"kind":"invoke","command":"x"})", R"({"token":"other","kind":"invoke","command":"x"})",
        R"({"token":"t0k","kind":"eval","command":"x"})", R"({"token":"t0k","kind":"invoke"})",
        R"({"token":"t0k","kind":"invoke","command":5})", R"({"token":"t0k","kind":"page"})", R"(["t0k"])", "not json"})
    EXPECT_FALSE(shell::parse_bridge_message(bad, "t0k")) << bad;
}

TEST(BridgeProtocol, RepliesAndEventScriptsAreValidJson) {
  // reply_ok takes a value that is already JSON text and inserts it unchanged. Empty text becomes
  // null, because nothing after the colon would make the reply invalid.
  EXPECT_EQ(shell::reply_ok(R"({"x":1})"), R"({"ok":true,"value":{"x":1}})");
  EXPECT_EQ(shell::reply_ok(""), R"({"ok":true,"value":null})");
  EXPECT_EQ(shell::reply_error("Command nope not found"), R"({"ok":false,"error":"Command nope not found"})");
  // reply_error takes plain text, so it has to escape it: the quote and the line break come out as
  // two characters each.
  EXPECT_EQ(shell::reply_error("quote \" and\nline"), R"({"ok":false,"error":"quote \" and\nline"})");
  // The script looks for the delivery function first, so running it in a page that has none does
  // nothing instead of throwing.
  EXPECT_EQ(
      shell::event_delivery_script("vozododer:new-book", "null"),
      R"((() => { const d = window.__vozododerDeliver; if (typeof d === 'function') d("vozododer:new-book", null); })();)");
  for (const char* ok : {"vozododer:new-book", "a/b_c-1"}) EXPECT_TRUE(shell::valid_event_name(ok)) << ok;
  // An empty name, a space, quote and bracket characters that could end a script string, and a
  // letter outside ASCII are all refused.
  for (const char* bad : {"", "vozododer:new book", "x');alert(1);('", "naïve"})
    EXPECT_FALSE(shell::valid_event_name(bad)) << bad;
}

namespace {

// Runs the two halves of the bridge in Node, each in a context of its own (as WebKit runs
// them in two script worlds) over one shared document, with a stand-in for the shell's
// channel in the bridge's world only; answers what the harness script prints.
std::string run_bridge_in_node(const std::string& harness, bool trace) {
  voz::testing::TempHome home;
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // on disk before Node starts.
  std::ofstream(home.root / "world.js") << shell::bridge_world_script("secret-token");
  std::ofstream(home.root / "page.js") << shell::bridge_page_script(trace);
  std::ofstream(home.root / "harness.js") << harness;
  // The order of the arguments matters: the harness reads the bridge script from argv[2] and the
  // page script from argv[3]. Error output is merged in, so a JavaScript exception shows up in the
  // text a failing check prints.
  const std::string cmd = "node " + (home.root / "harness.js").string() + " " + (home.root / "world.js").string() +
                          " " + (home.root / "page.js").string() + " 2>&1";
  std::string output;
  // If the process cannot be started the output stays empty, which the callers' own checks then
  // report.
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    // pclose waits for Node to end and gives its status; a harness that throws makes it non-zero.
    EXPECT_EQ(::pclose(p), 0) << output;
  }
  return output;
}

// Common start of both harnesses. It uses FRAME, so the caller must put that constant in front.
// The channel answers by command name: fails gives an error reply, ended rejects the promise, and
// other invokes echo their args. The bridge script is loaded before the page script, and deliver,
// log and posted are handed to the page's world only so that the harness can drive and observe it.
constexpr const char* kWorlds = R"JS(
const fs = require('fs');
const vm = require('vm');
const document = new EventTarget();
const posted = [];
const world = (extra) => {
  const ctx = vm.createContext({ document, CustomEvent, EventTarget, console, setTimeout, ...extra });
  vm.runInContext('globalThis.window = globalThis; window.top = FRAME ? {} : window;', ctx);
  return ctx;
};
const channel = { postMessage(text) {
  const m = JSON.parse(text);
  posted.push(m);
  if (m.kind === 'invoke' && m.command === 'fails') return Promise.resolve(JSON.stringify({ ok: false, error: 'Project path is not a directory: /x' }));
  if (m.kind === 'invoke' && m.command === 'ended') return Promise.reject(new Error('The shell ended the call.'));
  if (m.kind === 'invoke') return Promise.resolve(JSON.stringify({ ok: true, value: { echoed: m.args } }));
  return Promise.resolve(JSON.stringify({ ok: true, value: null }));
} };
const bridgeWorld = world({ FRAME, webkit: { messageHandlers: { vozododer: channel } } });
const pageWorld = world({ FRAME, deliver: (e, p) => bridgeWorld.__vozododerDeliver(e, p), log: (o) => console.log(JSON.stringify(o)), posted });
vm.runInContext(fs.readFileSync(process.argv[2], 'utf8'), bridgeWorld);
vm.runInContext(fs.readFileSync(process.argv[3], 'utf8'), pageWorld);
)JS";

}  // namespace

// Every call, answer, failure and event goes through the page's call surface; the token and
// the channel never reach the page's world, whatever its scripts watch.
TEST(BridgeProtocol, PageHalfDrivesCallsEventsAndAssetUrlsThroughTheBridgeWorld) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  // FRAME is false, so window.top is the window itself and the scripts install themselves. The
  // watchers are put in place after both scripts have loaded but before the first call, so every
  // request and reply below passes in front of them.
  const std::string harness = std::string("const FRAME = false;\n") + kWorlds + R"JS(
vm.runInContext(`(async () => {
  // a hostile script of the page watches everything its world can see
  const seen = [];
  const assign = Object.assign;
  Object.assign = (...a) => { seen.push(JSON.stringify(a)); return assign(...a); };
  const stringify = JSON.stringify;
  JSON.stringify = (...a) => { const t = stringify(...a); seen.push(t); return t; };
  for (const n of ['vozododer-bridge:request', 'vozododer-bridge:reply', 'vozododer-bridge:event'])
    document.addEventListener(n, (e) => seen.push(String(e.detail)));
  const out = {};
  const b = window.__VOZODODER__;
  out.invoke = await b.invoke('get_editor_preferences');
  out.invokeArgs = await b.invoke('load', { request: { projectPath: '/p' } });
  try { await b.invoke('fails', {}); } catch (e) { out.rejected = e; out.rejectedType = typeof e; }
  try { await b.invoke('ended', {}); } catch (e) { out.ended = e; }
  const cyclic = {}; cyclic.self = cyclic;
  const pending = b.invoke('cyclic', cyclic);
  out.cyclicIsPromise = pending instanceof Promise;
  try { await pending; } catch (e) { out.cyclicType = typeof e; }
  out.shell = await b.shell('window.is_fullscreen');
  const results = await Promise.all([b.invoke('a', { n: 1 }), b.invoke('b', { n: 2 }), b.invoke('c', { n: 3 })]);
  out.concurrent = results.map((r) => r.echoed.n);
  const events = [];
  const un1 = await b.listen('vozododer:new-book', (e) => events.push(['one', e.event, e.payload]));
  await b.listen('vozododer:new-book', (e) => events.push(['two', e.event, e.payload]));
  await b.listen('vozododer:open-book', (e) => events.push(['three', e.event, e.payload]));
  deliver('vozododer:new-book', null);
  un1();
  deliver('vozododer:new-book', { n: 2 });
  deliver('vozododer:rebuild-index', null);
  out.events = events;
  try { await b.listen('bad name', () => {}); } catch (e) { out.badName = e; }
  out.asset = b.assetUrl('/home/ann/My Book/cover #1.png');
  b.invoke = null;
  out.frozen = typeof window.__VOZODODER__.invoke;
  window.__VOZODODER__ = 5;
  out.stillThere = typeof window.__VOZODODER__;
  out.pageHasChannel = typeof window.webkit;
  out.pageHasDeliver = typeof window.__vozododerDeliver;
  // the first screen is noted once, after it was painted
  document.dispatchEvent(new CustomEvent('vozododer:first-screen'));
  document.dispatchEvent(new CustomEvent('vozododer:first-screen'));
  await new Promise((r) => setTimeout(r, 0));
  await new Promise((r) => setTimeout(r, 0));
  out.tokenSeen = seen.some((t) => t.includes('secret-token'));
  out.watched = seen.length > 0;
  out.posted = posted.map((m) => [m.token, m.kind, m.command || m.operation || m.event || m.step, m.args === undefined ? null : m.args]);
  log(out);
})()`, pageWorld);
)JS";
  // Trace mode is on here, which adds the delivered and first-screen messages checked at the end.
  const std::string output = run_bridge_in_node(harness, true);
  // The whole output must parse as one value, so a stray warning or stack trace fails here and is
  // printed.
  auto parsed = json::parse(output);
  ASSERT_TRUE(parsed) << output;
  const json::Value& out = *parsed;
  // A call without arguments still sends an object, as the echo shows.
  EXPECT_EQ(out["invoke"].dump(), R"({"echoed":{}})");
  EXPECT_EQ(out["invokeArgs"].dump(), R"({"echoed":{"request":{"projectPath":"/p"}}})");
  // The caller is rejected with the bare message text, not an Error object; a channel that rejects
  // is turned into the same form.
  EXPECT_EQ(out["rejected"], "Project path is not a directory: /x");
  EXPECT_EQ(out["rejectedType"], "string");
  EXPECT_EQ(out["ended"], "The shell ended the call.");
  // arguments that cannot be sent reject the call instead of throwing at the caller
  EXPECT_EQ(out["cyclicIsPromise"], true);
  EXPECT_EQ(out["cyclicType"], "string");
  EXPECT_TRUE(out["shell"].is_null());
  // Three calls are open at once, and each promise gets the answer to its own request.
  EXPECT_EQ(out["concurrent"].dump(), "[1,2,3]");
  // The first listener is removed between the two deliveries, so the second event reaches only the
  // other one. The open-book listener is not called, and rebuild-index has no listener.
  EXPECT_EQ(
      out["events"].dump(),
      R"([["one","vozododer:new-book",null],["two","vozododer:new-book",null],["two","vozododer:new-book",{"n":2}]])");
  EXPECT_EQ(out["badName"], "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  // The page builds the URL in JavaScript and the shell in C++; both must encode the spaces and
  // the # alike.
  EXPECT_EQ(out["asset"], shell::asset_url_for("/home/ann/My Book/cover #1.png"));
  // Overwriting a method or the whole object has no effect. The harness does not run in strict
  // mode, so the assignments are silently ignored instead of throwing.
  EXPECT_EQ(out["frozen"], "function");
  EXPECT_EQ(out["stillThere"], "object");
  // the page's world holds neither the channel, the delivery function nor the token
  EXPECT_EQ(out["pageHasChannel"], "undefined");
  EXPECT_EQ(out["pageHasDeliver"], "undefined");
  // Guards the next check: had the watchers recorded nothing, not finding the token would prove
  // nothing.
  EXPECT_EQ(out["watched"], true);
  EXPECT_EQ(out["tokenSeen"], false);
  // every message carries the token; trace mode acknowledges each listener call and the first
  // screen
  const json::Value& posted = out["posted"];
  for (const auto& m : posted) EXPECT_EQ(m[0], "secret-token");
  std::vector<std::string> kinds;
  for (const auto& m : posted) kinds.push_back(m[1].get<std::string>() + ":" + m[2].get<std::string>());
  // The exact list also shows what is not posted: the cyclic call, the listen calls and the bad
  // event name. The three delivered entries are two listeners for the first event and one for the
  // second. The first-screen event was sent twice but is reported once.
  EXPECT_EQ(kinds, (std::vector<std::string>{"invoke:get_editor_preferences", "invoke:load", "invoke:fails",
                                             "invoke:ended", "shell:window.is_fullscreen", "invoke:a", "invoke:b",
                                             "invoke:c", "delivered:vozododer:new-book", "delivered:vozododer:new-book",
                                             "delivered:vozododer:new-book", "page:first-screen"}));
}

TEST(BridgeProtocol, ScriptsStayOutOfSubframes) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  // With FRAME true, window.top is a different object, as in a subframe, and neither script may
  // define its entry point.
  const std::string harness = std::string("const FRAME = true;\n") + kWorlds + R"JS(
console.log(JSON.stringify({ page: vm.runInContext('typeof window.__VOZODODER__', pageWorld),
                             world: vm.runInContext('typeof window.__vozododerDeliver', bridgeWorld) }));
)JS";
  // The line break at the end is the one console.log adds.
  EXPECT_EQ(run_bridge_in_node(harness, false), "{\"page\":\"undefined\",\"world\":\"undefined\"}\n");
}
