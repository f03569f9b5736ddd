#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/shell/logic/updater.hpp"
#include "core/files.hpp"
#include "core/progress_throttle.hpp"
#include "tests/shell/test_support.hpp"
#include "tests/support/call.hpp"

using namespace voz;
namespace fs = std::filesystem;

namespace {

struct Fixture {
  voz::testing::TestSigner signer;
  voz::testing::LoopbackServer server;
  voz::testing::TempHome home;
  std::string build = "#!/bin/sh\necho new version 26.6.1\n" + std::string(70000, '#');

  // A signature as the release process makes it: the trusted comment names the version.
  std::string signed_for(const std::string& version, bool prehashed = true) {
    return signer.sign(build, prehashed, "timestamp:1778524635\tfile:vozododer\tversion:" + version);
  }
  std::string feed(const std::string& version, const std::string& signature, const std::string& platform) {
    json::Value f = {
        {"version", version},
        {"notes", "Faster start-up."},
        {"pub_date", "2026-06-01T09:00:00Z"},
        {"platforms",
         {{platform, {{"url", server.url("/downloads/vozododer-" + version)}, {"signature", signature}}}}}};
    return f.dump();
  }
  shell::UpdaterSettings settings() {
    shell::UpdaterSettings s;
    s.endpoint = server.url("/downloads/releases/latest.json");
    s.public_key = signer.public_key_setting();
    s.current_version = "26.5.11-2";
    s.platform = shell::current_platform();
    s.download_dir = home.root / "cache";
    s.https_only = false;  // the loopback server speaks plain http, as only a test build may use
    return s;
  }
  void publish(const std::string& version, const std::string& signature) {
    server.set("/downloads/releases/latest.json", {200, feed(version, signature, shell::current_platform())});
    server.set("/downloads/vozododer-" + version, {200, build});
  }
  shell::PendingUpdate offered(const std::string& version) {
    auto u = shell::check_for_update(settings());
    EXPECT_TRUE(u && u->has_value()) << version << ": " << (u ? "none offered" : u.error());
    return u && u->has_value() ? **u : shell::PendingUpdate{};
  }
};

std::string contents(const shell::DownloadedUpdate& d) {
  std::string out(d.size(), '\0');
  EXPECT_EQ(::pread(d.fd(), out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
  return out;
}

}  // namespace

TEST(Updater, OffersOnlyNewerVersionsForThisPlatform) {
  Fixture f;
  f.publish("26.6.1", voz::testing::to_base64(f.signed_for("26.6.1")));
  auto offered = shell::check_for_update(f.settings());
  ASSERT_TRUE(offered) << offered.error();
  ASSERT_TRUE(offered->has_value());
  const auto& u = **offered;
  EXPECT_EQ(
      rec::to_compact(u.offer),
      R"({"version":"26.6.1","currentVersion":"26.5.11-2","date":"2026-06-01T09:00:00Z","body":"Faster start-up."})");
  EXPECT_EQ(u.url, f.server.url("/downloads/vozododer-26.6.1"));

  for (const char* same_or_older : {"26.5.11-2", "26.5.11-1", "26.5.10"}) {
    f.publish(same_or_older, "sig");
    auto none = shell::check_for_update(f.settings());
    ASSERT_TRUE(none) << same_or_older << ": " << none.error();
    EXPECT_FALSE(none->has_value()) << same_or_older;
  }
  // the release itself follows its pre-release
  f.publish("26.5.11", f.signed_for("26.5.11"));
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
      {200, std::string(shell::kMaxFeedBytes + 1, ' '), "too large"},
  };
  for (const auto& c : cases) {
    f.server.set("/downloads/releases/latest.json", {c.status, c.body});
    auto r = shell::check_for_update(f.settings());
    ASSERT_FALSE(r) << c.body.substr(0, 80);
    EXPECT_NE(r.error().find(c.expected_fragment), std::string::npos) << r.error();
  }
  // nothing listens on the port: the server cannot be reached, which the page reads as offline
  auto settings = f.settings();
  settings.endpoint = "http://127.0.0.1:1/latest.json";
  auto unreachable = shell::check_for_update(settings);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().rfind(shell::kServerUnreachable, 0), 0u) << unreachable.error();
  // a server that answers with a failure is no such case
  f.server.set("/downloads/releases/latest.json", {503, "busy"});
  auto answered = shell::check_for_update(f.settings());
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error().find(shell::kServerUnreachable), std::string::npos) << answered.error();
  // only web addresses are fetched
  settings.endpoint = "file:///etc/hostname";
  EXPECT_FALSE(shell::check_for_update(settings));
}

TEST(Updater, InstallsAVerifiedDownloadAndReportsProgress) {
  Fixture f;
  const fs::path target = f.home.root / "bin" / "vozododer";
  fs::create_directories(target.parent_path());
  ASSERT_TRUE(core::write_file_atomic(target, "old program", 0755));
  ::chmod(target.c_str(), 0750);

  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "prehashed signature" : "legacy signature");
    f.publish("26.6.1", f.signed_for("26.6.1", prehashed));
    auto update = f.offered("26.6.1");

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
    auto downloaded = shell::download_update(f.settings(), update, events);
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(total, f.build.size());
    EXPECT_EQ(received, f.build.size());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ((*downloaded)->size(), f.build.size());
    EXPECT_EQ(contents(**downloaded), f.build);
    // the build went to an unnamed file: nothing is left in the folder to tamper with or clean up
    EXPECT_TRUE(fs::is_empty(f.home.root / "cache"));

    ASSERT_TRUE(core::write_file_atomic(target, "old program", 0750));
    ASSERT_TRUE(shell::install_update(**downloaded, target));
    EXPECT_EQ(*core::read_file(target), f.build);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);  // the program keeps its permissions
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
  }
}

TEST(Updater, NeverInstallsAnUnverifiedDownload) {
  Fixture f;
  std::string tampered_build = f.build;
  tampered_build.back() = '!';
  f.publish("26.6.1", f.signed_for("26.6.1"));
  f.server.set("/downloads/vozododer-26.6.1", {200, tampered_build});
  auto update = f.offered("26.6.1");
  int finished = 0;
  shell::DownloadEvents events;
  events.finished = [&] { ++finished; };
  auto bytes = shell::download_update(f.settings(), update, events);
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().find("does not match the file"), std::string::npos) << bytes.error();
  EXPECT_EQ(finished, 0);
  EXPECT_TRUE(fs::is_empty(f.home.root / "cache"));

  // a settings key that is not a key refuses every download
  f.server.set("/downloads/vozododer-26.6.1", {200, f.build});
  auto settings = f.settings();
  settings.public_key = "not a key";
  EXPECT_FALSE(shell::download_update(settings, update));
}

// A build is offered only when its signature, made with the configured key, names the offered
// version: a signed older build cannot be passed off as a newer one, and nothing is fetched.
TEST(Updater, OffersOnlyABuildWhoseSignatureNamesTheOfferedVersion) {
  Fixture f;
  voz::testing::TestSigner other;
  struct Case {
    std::string why;
    std::string signature;
    std::string expected_fragment;
  } cases[] = {
      {"older signed build offered as newer", f.signed_for("26.4.0"), "its signature was made for version 26.4.0"},
      {"no version in the signature", f.signer.sign(f.build), "does not name the version"},
      {"version as a prefix of a field", f.signer.sign(f.build, true, "timestamp:1\tfile:x\tversion:27.0.0-beta"),
       "made for version 27.0.0-beta"},
      {"other key", other.sign(f.build, true, "version:27.0.0"), "different key"},
      {"unreadable signature", "garbage", "cannot be read"},
  };
  for (const auto& c : cases) {
    f.publish("27.0.0", c.signature);
    auto r = shell::check_for_update(f.settings());
    ASSERT_FALSE(r) << c.why;
    EXPECT_NE(r.error().find(c.expected_fragment), std::string::npos) << c.why << ": " << r.error();
  }
  EXPECT_EQ(f.server.requests("/downloads/vozododer-27.0.0"), 0);

  // the same check holds for an offer kept from earlier
  f.publish("27.0.0", f.signed_for("27.0.0"));
  auto update = f.offered("27.0.0");
  update.signature = f.signed_for("26.4.0");
  auto d = shell::download_update(f.settings(), update);
  ASSERT_FALSE(d);
  EXPECT_NE(d.error().find("made for version 26.4.0"), std::string::npos) << d.error();
  EXPECT_EQ(f.server.requests("/downloads/vozododer-27.0.0"), 0);
}

TEST(Updater, RefusesOversizedBuildsWithoutHoldingThem) {
  Fixture f;
  f.publish("26.6.1", f.signed_for("26.6.1"));
  auto update = f.offered("26.6.1");
  auto settings = f.settings();
  settings.max_bytes = 64 * 1024;

  struct Case {
    std::string why;
    voz::testing::LoopbackServer::Reply reply;
  } cases[] = {
      // announced as 1.2 GB: refused on the header, before any of the body arrives
      {"announced size", {200, std::string(1000, '#'), std::optional<std::uint64_t>(1'200'000'000ull)}},
      // no size announced: refused once the body passes the cap
      {"unannounced size", {200, std::string(200 * 1024, '#'), std::optional<std::uint64_t>()}},
  };
  for (auto& c : cases) {
    f.server.set("/downloads/vozododer-26.6.1", c.reply);
    int started = 0;
    std::uint64_t received = 0;
    shell::DownloadEvents events;
    events.started = [&](std::optional<std::uint64_t>) { ++started; };
    events.progress = [&](std::uint64_t n) { received += n; };
    auto d = shell::download_update(settings, update, events);
    ASSERT_FALSE(d) << c.why;
    EXPECT_NE(d.error().find("too large"), std::string::npos) << c.why << ": " << d.error();
    EXPECT_LE(received, settings.max_bytes) << c.why;
    if (c.why == "announced size") {
      EXPECT_EQ(started, 0);
      EXPECT_NE(d.error().find("1200000000 bytes"), std::string::npos) << d.error();
    }
  }
  // the shipped cap refuses such a build too
  EXPECT_LT(shell::kMaxUpdateBytes, 1'200'000'000ull);
}

TEST(Updater, ProgressReachesThePageAtMostOncePerInterval) {
  // 65,536 pieces one millisecond apart: about one report per 75 ms, every byte counted
  auto now = std::chrono::steady_clock::time_point{};
  core::ProgressThrottle throttle(core::kProgressInterval, [&] { return now; });
  std::uint64_t reported = 0, reports = 0;
  for (int i = 0; i < 65536; ++i) {
    now += std::chrono::milliseconds(1);
    if (std::uint64_t n = throttle.add(16)) {
      reported += n;
      ++reports;
    }
  }
  reported += throttle.flush();
  EXPECT_EQ(reported, 65536u * 16u);
  EXPECT_LE(reports, 65536u / 75u + 1u);
  EXPECT_GE(reports, 65536u / 76u);

  // a real download sent in many small pieces
  Fixture f;
  f.publish("26.6.1", f.signed_for("26.6.1"));
  auto update = f.offered("26.6.1");
  f.server.set("/downloads/vozododer-26.6.1", {200, f.build, std::nullopt, 256, 1});
  std::uint64_t received = 0, events_seen = 0;
  shell::DownloadEvents events;
  events.progress = [&](std::uint64_t n) {
    received += n;
    ++events_seen;
  };
  const auto start = std::chrono::steady_clock::now();
  auto d = shell::download_update(f.settings(), update, events);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(received, f.build.size());
  EXPECT_LE(events_seen, static_cast<std::uint64_t>(elapsed / core::kProgressInterval) + 2)
      << "over " << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
  EXPECT_LT(events_seen, f.build.size() / 256);
}

// A server that keeps sending a few bytes a second stays above any low-speed limit; the feed and
// the build each have an overall time limit, after which the call ends with its error.
TEST(Updater, EveryTransferEndsWithinItsTimeLimit) {
  Fixture f;
  f.publish("26.6.1", f.signed_for("26.6.1"));
  const auto update = f.offered("26.6.1");
  auto settings = f.settings();
  settings.feed_time_limit = std::chrono::seconds(1);
  settings.download_time_floor = std::chrono::seconds(1);
  settings.download_min_bytes_per_second = std::uint64_t(1) << 30;  // the floor holds for this build

  using Reply = voz::testing::LoopbackServer::Reply;
  f.server.set("/downloads/releases/latest.json",
               Reply{200, f.feed("26.6.1", f.signed_for("26.6.1"), shell::current_platform()), std::nullopt, 2, 250});
  auto checked = shell::check_for_update(settings);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().find("The release feed took longer than 1 second to arrive"), std::string::npos)
      << checked.error();
  EXPECT_NE(checked.error().find("the check was stopped"), std::string::npos) << checked.error();

  struct Case {
    std::string why;
    std::optional<std::optional<std::uint64_t>> announced;
  } cases[] = {{"size announced", std::nullopt}, {"size not announced", std::optional<std::uint64_t>()}};
  for (const auto& c : cases) {
    f.server.set("/downloads/vozododer-26.6.1", Reply{200, f.build, c.announced, 2, 250});
    int finished = 0;
    shell::DownloadEvents events;
    events.finished = [&] { ++finished; };
    auto d = shell::download_update(settings, update, events);
    ASSERT_FALSE(d) << c.why;
    EXPECT_NE(d.error().find("The update took longer than 1 second to arrive"), std::string::npos)
        << c.why << ": " << d.error();
    EXPECT_NE(d.error().find("the download was stopped"), std::string::npos) << c.why;
    EXPECT_EQ(finished, 0) << c.why;
    EXPECT_TRUE(fs::is_empty(f.home.root / "cache")) << c.why;
  }
}

// A build's time limit grows with the size its server announces (at the slowest rate allowed),
// so a large build on a slow line is not cut off at the floor; without a size the floor holds.
TEST(Updater, ABuildsTimeLimitGrowsWithItsAnnouncedSize) {
  Fixture f;
  f.publish("26.6.1", f.signed_for("26.6.1"));
  const auto update = f.offered("26.6.1");
  auto settings = f.settings();
  settings.download_time_floor = std::chrono::milliseconds(200);
  settings.download_min_bytes_per_second = f.build.size() / 120;  // about two minutes for this build
  EXPECT_GE(shell::download_time_limit(settings, f.build.size()), std::chrono::seconds(119));
  EXPECT_EQ(shell::download_time_limit(settings, std::nullopt), std::chrono::milliseconds(200));
  EXPECT_EQ(shell::download_time_limit(settings, 10), std::chrono::milliseconds(200));

  // eight pieces a tenth of a second apart: longer than the floor, far within the scaled limit
  using Reply = voz::testing::LoopbackServer::Reply;
  const std::size_t piece = f.build.size() / 8 + 1;
  f.server.set("/downloads/vozododer-26.6.1", Reply{200, f.build, std::nullopt, piece, 100});
  auto d = shell::download_update(settings, update);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(contents(**d), f.build);

  f.server.set("/downloads/vozododer-26.6.1", Reply{200, f.build, std::optional<std::uint64_t>(), piece, 100});
  auto unannounced = shell::download_update(settings, update);
  ASSERT_FALSE(unannounced);
  EXPECT_NE(unannounced.error().find("took longer than"), std::string::npos) << unannounced.error();
}

// The shipped program's feed and builds come over HTTPS only: a plain-http address is refused
// before anything is asked of its server.
TEST(Updater, HttpsOnlySettingsRefusePlainHttpFeedsAndBuilds) {
  Fixture f;
  f.publish("26.6.1", f.signed_for("26.6.1"));
  const auto update = f.offered("26.6.1");  // read over http, as a test build may
  const int feed_requests = f.server.requests("/downloads/releases/latest.json");
  auto settings = f.settings();
  settings.https_only = true;

  auto checked = shell::check_for_update(settings);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().find("only fetched over HTTPS"), std::string::npos) << checked.error();
  EXPECT_EQ(f.server.requests("/downloads/releases/latest.json"), feed_requests);

  auto d = shell::download_update(settings, update);
  ASSERT_FALSE(d);
  EXPECT_NE(d.error().find("only fetched over HTTPS"), std::string::npos) << d.error();
  EXPECT_EQ(f.server.requests("/downloads/vozododer-26.6.1"), 0);
  for (const char* url : {"HTTP://127.0.0.1/x", "ftp://127.0.0.1/x", "file:///etc/hostname"})
    EXPECT_FALSE(shell::http_get(url, 1024, std::chrono::seconds(1), true)) << url;
}
