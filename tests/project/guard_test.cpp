// A book folder is outside input: paths with NUL characters, links that lead out of the
// project and special files, through the commands with real JSON and real files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/files.hpp"
#include "records/json.hpp"
#include "tests/project/fixture.hpp"
#include "tests/support/runner.hpp"

namespace voz::project {
namespace {

using test::ProjectFixture;
using testing::call;
namespace fs = std::filesystem;

struct Book : ProjectFixture {
  Book() {
    write("book.md", "---\ntitle: Sea\n---\n");
    write("vozododer.project.json", "{\"keep\": true}\n");
    write(".vozododer/settings.json", "{\"secret\": 1}\n");
  }
  testing::CallResult request(const std::string& command, json::Value req) const {
    if (!req.contains("projectPath")) req["projectPath"] = root.string();
    return call(command, json::Value{{"request", std::move(req)}}.dump());
  }
  testing::CallResult plain(const std::string& command, json::Value args) const {
    if (!args.contains("projectPath")) args["projectPath"] = root.string();
    return call(command, args.dump());
  }
  // An outside file with the text, and a link to it at `rel` inside the project.
  fs::path outside(const std::string& name, const std::string& text) const {
    return write_at(home.root, "outside/" + name, text);
  }
};

// The OS calls cut a path at its first NUL: "vozododer.project.json\0.md" would pass the
// Markdown check and name the manifest. Every guard refuses such a path before any file call.
TEST(PathGuard, NulCharactersAreRefusedEverywhere) {
  Book b;
  const std::string manifest_nul = std::string("vozododer.project.json") + '\0' + ".md";
  const std::string settings_nul = std::string(".vozododer/settings.json") + '\0' + ".md";
  struct Case {
    std::string command;
    json::Value args;
    bool request;
    std::string message;
  } cases[] = {
      {"save_markdown_document",
       {{"relativePath", manifest_nul}, {"markdown", "# Gone\n"}},
       true,
       "Document path must not contain a NUL character."},
      {"read_markdown_document",
       {{"relativePath", settings_nul}},
       false,
       "Document path must not contain a NUL character."},
      {"rename_manuscript_entry",
       {{"relativePath", manifest_nul}, {"title", "T"}},
       true,
       "Manuscript path must not contain a NUL character."},
      {"create_manuscript_unit",
       {{"unitType", "chapter"}, {"parentPath", std::string("manuscript") + '\0' + "x"}},
       true,
       "Parent path must not contain a NUL character."},
      {"read_tree_entry",
       {{"relativePath", std::string("exports/a") + '\0' + ".pdf"}},
       false,
       "Export path must not contain a NUL character."},
      {"read_markdown_document",
       {{"projectPath", b.root.string() + '\0' + "/x"}, {"relativePath", "book.md"}},
       false,
       "Project path must not contain a NUL character."},
  };
  for (const auto& c : cases) {
    auto r = c.request ? b.request(c.command, c.args) : b.plain(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.payload, c.message) << c.command;
  }
  EXPECT_EQ(b.read("vozododer.project.json"), "{\"keep\": true}\n");
  EXPECT_FALSE(fs::exists(b.root / "manuscript"));
}

// Links inside the project that lead out of it are refused wherever the path comes from: the
// interface, a walk, or a fixed name the back end joins itself.
TEST(PathGuard, LinksOutOfTheProjectAreNeverFollowed) {
  Book b;
  const fs::path secret = b.outside("secret.md", "---\ntitle: Outside Title\n---\nsecret\n");
  // a folder whose index.md is a link out: the rename must not copy the outside text in
  fs::create_directories(b.root / "manuscript/act-1");
  fs::create_symlink(secret, b.root / "manuscript/act-1/index.md");
  auto renamed = b.request("rename_manuscript_entry", {{"relativePath", "manuscript/act-1"}, {"title", "Act One"}});
  EXPECT_FALSE(renamed.ok);
  EXPECT_EQ(renamed.payload, "manuscript/act-1/index.md must stay inside the project.");
  EXPECT_TRUE(fs::is_symlink(b.root / "manuscript/act-1/index.md"));
  EXPECT_EQ(*core::read_file(secret), "---\ntitle: Outside Title\n---\nsecret\n");
  // the tree shows the folder without the outside file's title
  auto tree = b.plain("list_tree_entries", {{"section", "Manuscript"}});
  ASSERT_TRUE(tree.ok) << tree.payload;
  EXPECT_EQ(tree.payload.find("Outside Title"), std::string::npos) << tree.payload;
  EXPECT_NE(tree.payload.find("\"Act 1\""), std::string::npos) << tree.payload;

  // fixed names: story.yml and the manifest that lead out are neither read nor replaced
  const fs::path story = b.outside("story.yml", "schema_version: 1\nother: keep\n");
  fs::create_symlink(story, b.root / "story.yml");
  auto normalized = b.request("normalize_manuscript_sequence", json::Value::object());
  EXPECT_FALSE(normalized.ok);
  EXPECT_EQ(normalized.payload, "story.yml must stay inside the project.");
  EXPECT_EQ(*core::read_file(story), "schema_version: 1\nother: keep\n");
}

// The sidebar timing log appends to .vozododer/logs/app.jsonl: never through a link out of the
// project, whether the file or the whole metadata folder is the link.
TEST(PathGuard, TheApplicationLogStaysInside) {
  auto log_args = [](const fs::path& project) {
    return json::Value{{"request",
                        {{"projectPath", project.string()},
                         {"section", "s"},
                         {"action", "a"},
                         {"clickId", "c"},
                         {"totalMs", 1},
                         {"marks", json::Value::array()},
                         {"metadata", nullptr}}}}
        .dump();
  };
  {
    Book b;
    const fs::path outside_log = b.outside("app.jsonl", "");
    fs::create_directories(b.root / ".vozododer/logs");
    fs::create_symlink(outside_log, b.root / ".vozododer/logs/app.jsonl");
    auto r = call("append_sidebar_timing_log", log_args(b.root));
    ASSERT_TRUE(r.ok) << r.payload;
    EXPECT_EQ(r.payload, "null");  // the log is best effort: nothing written, no failure
    EXPECT_EQ(*core::read_file(outside_log), "");
  }
  {
    Book b;
    const fs::path outside_meta = b.home.root / "outside-meta";
    fs::create_directories(outside_meta);
    fs::remove_all(b.root / ".vozododer");
    fs::create_directory_symlink(outside_meta, b.root / ".vozododer");
    auto r = call("append_sidebar_timing_log", log_args(b.root));
    ASSERT_TRUE(r.ok) << r.payload;
    EXPECT_EQ(r.payload, "null");
    EXPECT_TRUE(fs::is_empty(outside_meta));
  }
}

// Special files: a pipe never blocks and a device is never read. The runner runs with a
// deadline, so a hang shows as a failure instead of stopping the suite.
TEST(SpecialFiles, PipesAreRefusedWithoutBlocking) {
  Book b;
  fs::create_directories(b.root / "notes");
  fs::create_directories(b.root / "manuscript/act-2");
  ASSERT_EQ(::mkfifo((b.root / "notes/pipe.md").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((b.root / "manuscript/act-2/index.md").c_str(), 0644), 0);
  b.write("manuscript/chapter-1.md", "---\nunit_type: chapter\norder: 1000\ninclude_in_manuscript: true\n---\n# One\n");
  auto run = [&](const std::string& command, json::Value req, bool wrapped = true) {
    req["projectPath"] = b.root.string();
    const json::Value args = wrapped ? json::Value{{"request", req}} : req;
    testing::RunnerOptions options;
    options.deadline = std::chrono::seconds(20);
    return testing::run_runner({command, args.dump()}, options);
  };
  struct Case {
    std::string command;
    json::Value request;
    bool wrapped;
    int exit_code;
    std::string error;
  } cases[] = {
      {"rename_manuscript_entry",
       {{"relativePath", "notes/pipe.md"}, {"title", "T"}},
       true,
       1,
       "Could not read notes/pipe.md: Not a regular file"},
      {"rename_manuscript_entry",
       {{"relativePath", "manuscript/act-2"}, {"title", "T"}},
       true,
       1,
       "Could not read manuscript/act-2/index.md: Not a regular file"},
      {"read_markdown_document",
       {{"relativePath", "notes/pipe.md"}},
       false,
       1,
       "Markdown file not found: notes/pipe.md"},
      {"list_tree_entries", {{"section", "Notes"}}, false, 0, ""},
      {"list_tree_entries", {{"section", "Manuscript"}}, false, 0, ""},
      {"search_project_documents", {{"query", "one"}}, true, 0, ""},
  };
  for (const auto& c : cases) {
    auto r = run(c.command, c.request, c.wrapped);
    EXPECT_FALSE(r.timed_out) << c.command << " " << c.request.dump();
    EXPECT_EQ(r.exit_code, c.exit_code) << c.command << " " << r.err;
    EXPECT_EQ(testing::error_line(r), c.error) << c.command << " " << c.request.dump();
  }
  EXPECT_TRUE(fs::is_fifo(b.root / "notes/pipe.md"));
  EXPECT_TRUE(fs::is_fifo(b.root / "manuscript/act-2/index.md"));

  // a pipe where story.yml belongs is not replaced by a fresh file either
  ASSERT_EQ(::mkfifo((b.root / "story.yml").c_str(), 0644), 0);
  auto r = run("normalize_manuscript_sequence", json::Value::object());
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(testing::error_line(r), "Could not read story.yml: Not a regular file");
  EXPECT_TRUE(fs::is_fifo(b.root / "story.yml"));
}

}  // namespace
}  // namespace voz::project
