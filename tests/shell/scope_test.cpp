#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/shell/core/scope.hpp"
#include "tests/support/call.hpp"

using namespace voz;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// The path part of an asset URL, as the scheme handler receives it.
std::string path_part(const fs::path& file) {
  std::string url = shell::asset_url_for(file);
  return url.substr(std::string("vozododer-asset://localhost").size());
}

}  // namespace

TEST(AssetScope, ServesFilesBelowHomeAndRefusesEverythingElse) {
  voz::testing::TempHome home;
  fs::path outside_root = fs::path(::testing::TempDir()) / ("voz-outside-" + std::to_string(::getpid()));
  fs::create_directories(outside_root);
  write(home.root / "Documents" / "Vozododer" / "My Book" / "assets" / "cover #1 (final).png", "png");
  write(outside_root / "secret.txt", "outside");
  fs::create_symlink(outside_root / "secret.txt", home.root / "link-out.txt");
  fs::create_directory_symlink(outside_root, home.root / "dir-out");
  fs::create_symlink(home.root / "Documents" / "Vozododer" / "My Book" / "assets" / "cover #1 (final).png",
                     home.root / "link-in.png");

  const fs::path cover = home.root / "Documents" / "Vozododer" / "My Book" / "assets" / "cover #1 (final).png";
  auto inside = shell::resolve_asset_path(path_part(cover), home.root);
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ(*inside, cover);

  auto via_link_in = shell::resolve_asset_path(path_part(home.root / "link-in.png"), home.root);
  ASSERT_TRUE(via_link_in) << via_link_in.error();
  EXPECT_EQ(*via_link_in, cover);

  struct Refused {
    std::string encoded_path;
    std::string why;
  } refused[] = {
      {path_part(outside_root / "secret.txt"), "outside home"},
      {"/etc/passwd", "system file"},
      {path_part(home.root / "link-out.txt"), "symbolic link pointing out"},
      {path_part(home.root / "dir-out" / "secret.txt"), "folder link pointing out"},
      {path_part(home.root) + "/..%2F..%2Fetc%2Fpasswd", "encoded parent steps"},
      {path_part(home.root) + "/../../etc/passwd", "parent steps"},
      {path_part(home.root / "Documents"), "a folder"},
      {path_part(home.root / "missing.png"), "missing file"},
      {"relative/path.png", "relative path"},
      {path_part(home.root) + "/bad%zzescape", "malformed escape"},
      {path_part(home.root) + "/nul%00.png", "encoded NUL"},
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(shell::resolve_asset_path(r.encoded_path, home.root)) << r.why << ": " << r.encoded_path;
  }
  EXPECT_NE(shell::resolve_asset_path(path_part(outside_root / "secret.txt"), home.root).error().find("outside"),
            std::string::npos);
  fs::remove_all(outside_root);
}

TEST(AssetScope, UrlEncodesEachSegmentLikeTheBrowser) {
  EXPECT_EQ(shell::asset_url_for("/home/ann/My Book/cover #1.png"),
            "vozododer-asset://localhost/home/ann/My%20Book/cover%20%231.png");
  EXPECT_EQ(shell::asset_url_for("/home/ann/Äpfel/x?y=1&z.png"),
            "vozododer-asset://localhost/home/ann/%C3%84pfel/x%3Fy%3D1%26z.png");
  auto decoded = shell::percent_decode("/home/ann/%C3%84pfel/x%3Fy%3D1%26z.png");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, "/home/ann/Äpfel/x?y=1&z.png");
}

TEST(Opener, AllowsOnlyWebMailAndTelephoneAddresses) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.org/page?q=1", true},
      {"http://localhost:8080/", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:author@example.org", true},
      {"tel:+4930123456", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"vozododer://auth/confirm", false},
      {"vozododer-app://main/", false},
      {"ftp://example.org/file", false},
      {"smb://server/share", false},
      {"https:", false},
      {"http:/one-slash", false},
      {"", false},
      {"no-scheme-at-all", false},
      {":empty-scheme", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::opener_url_allowed(c.url), c.allowed) << c.url;
}
