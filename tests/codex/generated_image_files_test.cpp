// A generated image and its sidecar placeholder created under names that are both free:
// taken images and taken sidecars both move the name on, runs at the same time never share a
// name, and a failure leaves nothing behind.
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "codex/assets/asset_files.hpp"
#include "core/files.hpp"
#include "tests/support/call.hpp"

namespace voz::ctest {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ImageWithSidecarPlaceholder, BothNamesMustBeFree) {
  testing::TempHome home;
  const fs::path dir = home.root / "gen";
  fs::create_directories(dir);
  core::write_file_atomic(dir / "fox.png", "old image").value();
  core::write_file_atomic(dir / "fox-2.prompt.md", "a sidecar whose image is gone").value();

  auto made = codex::create_image_with_sidecar_placeholder(dir, "fox.png", "new image");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(made->image, dir / "fox-3.png");
  EXPECT_EQ(made->sidecar, dir / "fox-3.prompt.md");
  EXPECT_EQ(core::read_file(dir / "fox-3.png").value(), "new image");
  EXPECT_EQ(core::read_file(dir / "fox-3.prompt.md").value(), "");
  EXPECT_EQ(core::read_file(dir / "fox.png").value(), "old image");
  EXPECT_EQ(core::read_file(dir / "fox-2.prompt.md").value(), "a sidecar whose image is gone");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"fox-2.prompt.md", "fox-3.png", "fox-3.prompt.md", "fox.png"}));

  // a link where the image would go counts as taken, and is not followed
  fs::create_symlink(home.root / "elsewhere.png", dir / "owl.png");
  auto owl = codex::create_image_with_sidecar_placeholder(dir, "owl.png", "owl");
  ASSERT_TRUE(owl.ok()) << owl.error();
  EXPECT_EQ(owl->image, dir / "owl-2.png");
  EXPECT_FALSE(fs::exists(home.root / "elsewhere.png"));
}

TEST(ImageWithSidecarPlaceholder, RunsAtTheSameTimeKeepEveryImage) {
  testing::TempHome home;
  const fs::path dir = home.root / "gen";
  fs::create_directories(dir);
  constexpr int kRuns = 12;
  std::vector<std::string> results(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i)
    threads.emplace_back([&, i] {
      auto made = codex::create_image_with_sidecar_placeholder(dir, "cover.png", "image " + std::to_string(i));
      results[i] = made ? made->image.filename().string() : "error: " + made.error();
    });
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(results.begin(), results.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kRuns));
  for (int i = 0; i < kRuns; ++i) {
    ASSERT_EQ(results[i].rfind("cover", 0), 0u) << results[i];
    EXPECT_EQ(core::read_file(dir / results[i]).value(), "image " + std::to_string(i));
  }
  EXPECT_EQ(names_in(dir).size(), static_cast<std::size_t>(2 * kRuns));  // images and sidecars, no temporaries
}

TEST(ImageWithSidecarPlaceholder, FailureLeavesNothing) {
  testing::TempHome home;
  auto made = codex::create_image_with_sidecar_placeholder(home.root / "missing", "a.png", "x");
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(names_in(home.root).empty());
}

}  // namespace
}  // namespace voz::ctest
