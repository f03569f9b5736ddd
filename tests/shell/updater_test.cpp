#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/files.hpp"
#include "app/shell/core/updater.hpp"
#include "tests/shell/test_support.hpp"
#include "tests/support/call.hpp"

using namespace voz;
namespace fs = std::filesystem;

namespace {

struct Fixture {
  voz::testing::TestSigner signer;
  voz::testing::LoopbackServer server;
  std::string build = "#!/bin/sh\necho new version 26.6.1\n" + std::string(70000, '#');

  std::string feed(const std::string& version, const std::string& signature, const std::string& platform) {
    json::Value f = {{"version", version},
                     {"notes", "Faster start-up."},
                     {"pub_date", "2026-06-01T09:00:00Z"},
                     {"platforms",
                      {{platform, {{"url", server.url("/downloads/vozododer-" + version)}, {"signature", signature}}}}}};
    return f.dump();
  }
  shell::UpdaterSettings settings() {
    return {server.url("/downloads/releases/latest.json"), signer.public_key_setting(), "26.5.11-2",
            shell::current_platform()};
  }
  void publish(const std::string& version, const std::string& signature) {
    server.set("/downloads/releases/latest.json", {200, feed(version, signature, shell::current_platform())});
    server.set("/downloads/vozododer-" + version, {200, build});
  }
};

}  // namespace

TEST(Updater, OffersOnlyNewerVersionsForThisPlatform) {
  Fixture f;
  f.publish("26.6.1", voz::testing::to_base64(f.signer.sign(f.build)));
  auto offered = shell::check_for_update(f.settings());
  ASSERT_TRUE(offered) << offered.error();
  ASSERT_TRUE(offered->has_value());
  const auto& u = **offered;
  EXPECT_EQ(rec::to_compact(u.offer),
            R"({"version":"26.6.1","currentVersion":"26.5.11-2","date":"2026-06-01T09:00:00Z","body":"Faster start-up."})");
  EXPECT_EQ(u.url, f.server.url("/downloads/vozododer-26.6.1"));

  for (const char* same_or_older : {"26.5.11-2", "26.5.11-1", "26.5.10"}) {
    f.publish(same_or_older, "sig");
    auto none = shell::check_for_update(f.settings());
    ASSERT_TRUE(none) << same_or_older << ": " << none.error();
    EXPECT_FALSE(none->has_value()) << same_or_older;
  }
  // the release itself follows its pre-release
  f.publish("26.5.11", "sig");
  EXPECT_TRUE(shell::check_for_update(f.settings())->has_value());
}

TEST(Updater, ReportsFeedFailures) {
  Fixture f;
  struct Case {
    int status;
    std::string body;
    std::string expected_fragment;
  } cases[] = {
      {404, "gone", "HTTP status 404"},
      {200, "{not json", "Could not read the release feed: "},
      {200, R"({"notes":"x","platforms":{}})", "missing field `version`"},
      {200, R"({"version":"soon","platforms":{}})", "Invalid version: soon"},
      {200, f.feed("27.0.0", "sig", "windows-x86_64"), "no build for this platform"},
  };
  for (const auto& c : cases) {
    f.server.set("/downloads/releases/latest.json", {c.status, c.body});
    auto r = shell::check_for_update(f.settings());
    ASSERT_FALSE(r) << c.body;
    EXPECT_NE(r.error().find(c.expected_fragment), std::string::npos) << r.error();
  }
  // nothing listens on the port any more
  auto settings = f.settings();
  settings.endpoint = "http://127.0.0.1:1/latest.json";
  EXPECT_FALSE(shell::check_for_update(settings));
  // only web addresses are fetched
  settings.endpoint = "file:///etc/hostname";
  EXPECT_FALSE(shell::check_for_update(settings));
}

TEST(Updater, InstallsAVerifiedDownloadAndReportsProgress) {
  Fixture f;
  voz::testing::TempHome home;
  const fs::path target = home.root / "bin" / "vozododer";
  fs::create_directories(target.parent_path());
  ASSERT_TRUE(core::write_file_atomic(target, "old program", 0755));
  ::chmod(target.c_str(), 0750);

  f.publish("26.6.1", f.signer.sign(f.build));
  auto update = shell::check_for_update(f.settings());
  ASSERT_TRUE(update && update->has_value());

  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  int started = 0, finished = 0;
  shell::DownloadEvents events;
  events.started = [&](std::optional<std::uint64_t> length) {
    ++started;
    total = length;
  };
  events.progress = [&](std::uint64_t chunk) { received += chunk; };
  events.finished = [&] { ++finished; };
  auto bytes = shell::download_update(f.settings(), **update, events);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(total, f.build.size());
  EXPECT_EQ(received, f.build.size());
  EXPECT_EQ(finished, 1);

  ASSERT_TRUE(shell::install_update(*bytes, target));
  EXPECT_EQ(*core::read_file(target), f.build);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);  // the program keeps its permissions
}

TEST(Updater, NeverInstallsAnUnverifiedDownload) {
  Fixture f;
  voz::testing::TestSigner other;
  std::string tampered_build = f.build;
  tampered_build.back() = '!';
  struct Case {
    std::string why;
    std::string signature;
    std::string served;
    std::string expected_fragment;
  } cases[] = {
      {"changed build", f.signer.sign(f.build), tampered_build, "does not match the file"},
      {"other key", other.sign(f.build), f.build, "different key"},
      {"unreadable signature", "garbage", f.build, "Invalid signature"},
  };
  for (const auto& c : cases) {
    f.publish("26.6.1", c.signature);
    f.server.set("/downloads/vozododer-26.6.1", {200, c.served});
    auto update = shell::check_for_update(f.settings());
    ASSERT_TRUE(update && update->has_value()) << c.why;
    int finished = 0;
    shell::DownloadEvents events;
    events.finished = [&] { ++finished; };
    auto bytes = shell::download_update(f.settings(), **update, events);
    ASSERT_FALSE(bytes) << c.why;
    EXPECT_NE(bytes.error().find(c.expected_fragment), std::string::npos) << c.why << ": " << bytes.error();
    EXPECT_EQ(finished, 0) << c.why;
  }
  // an unreadable signature is refused before the build is fetched
  EXPECT_EQ(f.server.requests("/downloads/vozododer-26.6.1"), 2);

  // a settings key that is not a key refuses every download
  f.publish("26.6.1", f.signer.sign(f.build));
  auto update = shell::check_for_update(f.settings());
  auto settings = f.settings();
  settings.public_key = "not a key";
  EXPECT_FALSE(shell::download_update(settings, **update));
}
