// What the user may not do stays undone, and what the system refuses is reported: write
// protection, unreadable files, folders that take no new file, the file-size limit and long
// names. The commands run in the runner process as an ordinary user (a test run as root
// switches to an unprivileged one: root may write anything).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "records/json.hpp"
#include "tests/project/fixture.hpp"
#include "tests/support/runner.hpp"

namespace voz::project {
namespace {

using test::ProjectFixture;
namespace fs = std::filesystem;

constexpr const char* kChapter = "---\nunit_type: chapter\norder: 1000\ninclude_in_manuscript: true\n---\n\n# One\n";

struct UserBook : ProjectFixture {
  std::optional<uid_t> user;
  UserBook() {
    write("book.md", "---\ntitle: Sea\n---\n");
    write("manuscript/chapter-1.md", kChapter);
    write("story.yml", "schema_version: 1\nother: keep\n");
    if (::geteuid() == 0) user = testing::kUnprivilegedId;
  }
  // Hands the project to the user the runner runs as; call after laying out the files.
  void hand_over() const {
    if (!user) return;
    fs::permissions(home.root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    testing::give_to(root, *user);
  }
  testing::RunnerResult run(const std::string& command, json::Value req, const std::string& input = {}) const {
    req["projectPath"] = root.string();
    testing::RunnerOptions options;
    options.as_user = user;
    options.input = input;
    return testing::run_runner({command, json::Value{{"request", req}}.dump()}, options);
  }
  testing::RunnerResult save(const std::string& rel, const std::string& markdown) const {
    return run("save_markdown_document", {{"relativePath", rel}, {"markdown", markdown}});
  }
  // Names of the hidden temporary files left in a folder.
  std::vector<std::string> leftovers(const std::string& folder) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root / folder))
      if (e.path().filename().string().rfind(".voz-", 0) == 0 ||
          e.path().filename().string().find(".tmp") != std::string::npos)
        out.push_back(e.path().filename().string());
    return out;
  }
};

TEST(WriteProtection, AProtectedFileIsNotReplaced) {
  UserBook b;
  b.hand_over();
  fs::permissions(b.root / "manuscript/chapter-1.md",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto r = b.save("manuscript/chapter-1.md", "# Overwritten\n");
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(testing::error_line(r), "Permission denied (os error 13)");
  EXPECT_EQ(b.read("manuscript/chapter-1.md"), kChapter);
  EXPECT_TRUE(b.leftovers("manuscript").empty());
}

// A file that exists but cannot be read is never taken for a missing one and replaced by a
// fresh default: the command fails and names it, and no other file has changed.
TEST(WriteProtection, AnUnreadableFileIsNeverReplacedByADefault) {
  UserBook b;
  b.write(".vozododer/settings.json", "{\"structure\": \"three_act\"}\n");
  b.hand_over();
  fs::permissions(b.root / "story.yml", fs::perms::none);
  auto r = b.run("normalize_manuscript_sequence", json::Value::object());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(testing::error_line(r), "Could not read story.yml: Permission denied (os error 13)");
  EXPECT_EQ(b.read("story.yml"), "schema_version: 1\nother: keep\n");
  EXPECT_EQ(b.read("manuscript/chapter-1.md"), kChapter);

  fs::permissions(b.root / ".vozododer/settings.json", fs::perms::none);
  r = b.save("book.md", "---\ntitle: Ocean\n---\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(testing::error_line(r), "Could not read .vozododer/settings.json: Permission denied (os error 13)");
  EXPECT_EQ(b.read(".vozododer/settings.json"), "{\"structure\": \"three_act\"}\n");
}

// A folder that takes no new file cannot hold the temporary file: the writable file in it is
// still saved, in place.
TEST(WriteProtection, AWritableFileInAClosedFolderIsSaved) {
  UserBook b;
  b.hand_over();
  fs::permissions(b.root / "manuscript", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  auto r = b.save("manuscript/chapter-1.md", "# Saved in place\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(b.read("manuscript/chapter-1.md"), "# Saved in place\n");
  // a new file cannot be made there, and says so
  r = b.save("manuscript/chapter-2.md", "# New\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(testing::error_line(r), "Permission denied (os error 13)");
  fs::permissions(b.root / "manuscript", fs::perms::owner_write, fs::perm_options::add);
}

// Under a file-size limit the write fails with its error instead of killing the process, and
// leaves neither a temporary file nor a changed document.
TEST(FileSizeLimit, ALargeSaveFailsCleanly) {
  UserBook b;
  const std::string big(256 * 1024, 'w');
  testing::RunnerOptions options;
  options.file_size_limit = 64 * 1024;
  options.input =
      json::Value{{"request",
                   {{"projectPath", b.root.string()}, {"relativePath", "manuscript/chapter-1.md"}, {"markdown", big}}}}
          .dump();
  auto r = testing::run_runner({"save_markdown_document", "-"}, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(testing::error_line(r), "File too large (os error 27)");
  EXPECT_EQ(b.read("manuscript/chapter-1.md"), kChapter);
  EXPECT_TRUE(b.leftovers("manuscript").empty());
}

// Names up to the file system's 255 bytes save and read back: the temporary name is short.
TEST(LongNames, SaveAndReadBack) {
  UserBook b;
  std::string cjk;
  for (int i = 0; i < 81; ++i) cjk += "\xe6\x96\x87";  // 81 x U+6587, 243 bytes
  const std::string names[] = {std::string(235, 'a') + ".md", std::string(252, 'b') + ".md", cjk + ".md",
                               std::string(240, 'c') + ".mdx"};
  for (const auto& name : names) {
    const std::string rel = "notes/" + name;
    auto r = testing::call(
        "save_markdown_document",
        json::Value{{"request", {{"projectPath", b.root.string()}, {"relativePath", rel}, {"markdown", "# Long\n"}}}}
            .dump());
    ASSERT_TRUE(r.ok) << name.size() << ": " << r.payload;
    EXPECT_EQ(r.value()["document"]["markdown"], "# Long\n");
    EXPECT_EQ(b.read(rel), "# Long\n");
  }
}

}  // namespace
}  // namespace voz::project
