/*
 * Pins the configuration compiled into the program: its identity and window, the updater's feed
 * and key, and the operations the page may ask for. Each test calls builtin_config() anew, so the
 * values can be compared before and during a change of the environment. Changing a built-in value
 * or the allow list means changing these expectations too.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "app/shell/logic/minisign.hpp"
#include "context/config.hpp"

using namespace voz;

TEST(AppConfig, BuiltInIdentityWindowAndServices) {
  const auto c = context::builtin_config();
  EXPECT_EQ(c.product_name, "Vozododer");
  EXPECT_EQ(c.version, "26.5.11-2");
  EXPECT_EQ(c.identifier, "com.tovrel.vozododer");
  EXPECT_EQ(c.package_name, "vozododer-desktop");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.title, "Vozododer");
  EXPECT_EQ(c.window.width, 1280);
  EXPECT_EQ(c.window.height, 820);
  EXPECT_EQ(c.asset_scope, "$HOME/**");
  EXPECT_EQ(c.deep_link_scheme, "vozododer");
  // the page runs under a policy (the context tests check what it says)
  EXPECT_NE(c.content_security_policy.find("script-src 'self' 'sha256-"), std::string::npos);
  EXPECT_NE(c.updater.endpoint.find("/downloads/releases/latest.json"), std::string::npos);
  // rfind with position 0 matches at the start only, so the address has to begin with https.
  EXPECT_EQ(c.updater.endpoint.rfind("https://", 0), 0u);
  // the built-in key is a readable minisign public key of the documented length
  EXPECT_EQ(c.updater.public_key.size(), 152u);
  EXPECT_TRUE(shell::minisign::parse_public_key(c.updater.public_key));
}

TEST(AppConfig, AllowListHoldsExactlyTheHundredAndTwoOperations) {
  const auto c = context::builtin_config();
  EXPECT_EQ(c.allowed_operations.size(), 102u);
  // A set drops duplicates, so an equal size shows that no operation is listed twice.
  EXPECT_EQ(std::set<std::string>(c.allowed_operations.begin(), c.allowed_operations.end()).size(), 102u);
  std::map<std::string, int> per_service;
  // Counts by the part before the first dot. The groups add up to 102; a name without a dot would
  // be counted under its full text and break the comparison.
  for (const auto& op : c.allowed_operations) ++per_service[op.substr(0, op.find('.'))];
  const std::map<std::string, int> expected = {
      {"app", 7},  {"deep_link", 1}, {"dialog", 3},    {"event", 4}, {"image", 5},   {"menu", 22},   {"opener", 3},
      {"path", 8}, {"process", 2},   {"resources", 1}, {"tray", 11}, {"updater", 4}, {"webview", 4}, {"window", 27}};
  EXPECT_EQ(per_service, expected);

  for (const char* op :
       {"dialog.open", "dialog.save", "dialog.message", "opener.open_url", "opener.reveal_item_in_dir",
        "opener.open_path", "window.set_fullscreen", "window.is_fullscreen", "app.version", "app.name", "process.exit",
        "process.restart", "updater.check", "updater.download_and_install", "deep_link.get_current", "event.listen"})
    EXPECT_TRUE(context::is_operation_allowed(c, op)) << op;
  // Besides operations that are not on the list, this tries near misses. A service name alone, an
  // extra part, a capital letter and a trailing space are refused, so names must match exactly.
  for (const char* op :
       {"window.close", "window.set_size", "window.destroy", "window.set_title", "shell.execute", "fs.read_file",
        "http.fetch", "dialog.ask", "", "dialog", "dialog.open.extra", "Dialog.open", "window.set_fullscreen "})
    EXPECT_FALSE(context::is_operation_allowed(c, op)) << op;
}

// Neither the feed's address nor the key that decides what may replace the program comes from
// the environment (only the test build of the shell has hooks for them).
TEST(AppConfig, NothingOfTheUpdaterComesFromTheEnvironment) {
  // Taken before the variables are set, as the reference for the comparison below.
  const auto plain = context::builtin_config();
  ::setenv("VOZODODER_UPDATER_ENDPOINT", "http://127.0.0.1:9/latest.json", 1);
  ::setenv("VOZODODER_UPDATER_PUBKEY", "test-key", 1);
  // Read while both variables are set. They are removed before the checks, so later tests in this
  // process do not inherit them.
  auto c = context::builtin_config();
  ::unsetenv("VOZODODER_UPDATER_ENDPOINT");
  ::unsetenv("VOZODODER_UPDATER_PUBKEY");
  EXPECT_EQ(c.updater.endpoint, plain.updater.endpoint);
  EXPECT_EQ(c.updater.endpoint.rfind("https://", 0), 0u);
  EXPECT_EQ(c.updater.public_key, plain.updater.public_key);
}
