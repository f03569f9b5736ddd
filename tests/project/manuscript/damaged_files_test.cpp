// One damaged file never stops the work on the others; titles are found where the Markdown
// parser sees them; and the small rules of paths and answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "project/frontmatter.hpp"
#include "tests/project/manuscript/fixture.hpp"
#include "tests/support/runner.hpp"

namespace voz::mtest {
namespace {

// An undecodable note and an undecodable chapter beside an intact book: every command that
// does not need those very files works, and one that does names the file.
TEST(DamagedFiles, AnUndecodableFileStopsNothingElse) {
  Book b;
  b.unit("manuscript/chapter-1.md", "chapter", 1000, "# Dawn\n\nThe sea was calm.\n");
  b.unit("manuscript/chapter-2.md", "chapter", 2000, "The sea rose.\n");
  b.write("notes/idea.md", "---\ntype: note\ntitle: Idea\n---\nsea\n");
  b.write("notes/broken.md", "caf\xe9\n");
  b.write("manuscript/chapter-9.md", "---\nunit_type: chapter\norder: 500\ninclude_in_manuscript: true\n---\n\xff\n");
  auto read = [&](const std::string& rel) {
    return testing::call("read_markdown_document",
                         json::Value{{"projectPath", b.path()}, {"relativePath", rel}}.dump());
  };
  struct Case {
    std::string what;
    testing::CallResult result;
  } cases[] = {
      {"notes", b.tree("Notes")},
      {"manuscript tree", b.tree("Manuscript")},
      {"search", b.request("search_project_documents", {{"query", "sea"}})},
      {"open a chapter", read("manuscript/chapter-2.md")},
      {"create", b.request("create_manuscript_unit", {{"unitType", "chapter"}})},
      {"normalize", b.request("normalize_manuscript_sequence", json::Value::object())},
      {"reorder", b.request("reorder_manuscript_unit", {{"sourcePath", "manuscript/chapter-1.md"},
                                                        {"targetPath", "manuscript/chapter-2.md"},
                                                        {"position", "after"}})},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.result.ok) << c.what << ": " << c.result.payload;
  // the broken note is listed, marked as one that cannot be read
  ASSERT_EQ(cases[0].result.value().size(), 2u);
  EXPECT_EQ(cases[0].result.value()[0]["unreadable"], "stream did not contain valid UTF-8");
  EXPECT_EQ(cases[2].result.value()["results"].size(), 2u);
  // numbering passes over the damaged chapter (order 500, first in the book): chapter 2 stays 2
  EXPECT_EQ(cases[3].result.value()["title"], "Chapter 2");
  EXPECT_EQ(b.read("manuscript/chapter-9.md"),
            "---\nunit_type: chapter\norder: 500\ninclude_in_manuscript: true\n---\n\xff\n");
  // the damaged files themselves are named
  EXPECT_EQ(read("notes/broken.md").payload, "Could not read notes/broken.md: stream did not contain valid UTF-8");
  EXPECT_EQ(b.request("rename_manuscript_entry", {{"relativePath", "manuscript/chapter-9.md"}, {"title", "x"}}).payload,
            "Could not read manuscript/chapter-9.md: stream did not contain valid UTF-8");
}

// A file that cannot be taken as text, too large or not UTF-8, stays in view: named and marked in
// every section of the tree, listed by the search, the index rebuild and the health check, and
// its own reading says why. One far larger than any chapter is never read to list the tree, and
// no text that large is saved.
TEST(DamagedFiles, AnUnreadableFileStaysVisible) {
  Book b;
  b.unit("manuscript/chapter-1.md", "chapter", 1000, "The sea was calm.\n");
  b.write("manuscript/chapter-2.md", "---\nunit_type: chapter\norder: 2000\ninclude_in_manuscript: true\n---\ncaf\xe9 sea\n");
  // 200 MB of nothing (a sparse file): valid UTF-8, but no chapter is that large
  std::filesystem::resize_file(b.write("manuscript/chapter-3.md", ""), std::uintmax_t{200} << 20);
  b.write("notes/broken.md", "caf\xe9\n");
  b.write("codex/characters/ana.md", "\xff\n");
  b.write("vozododer.project.json", manifest_json({{"manuscript/chapter-1.md", 1000}, {"manuscript/chapter-2.md", 2000}}));
  const std::string not_text = "stream did not contain valid UTF-8";
  const std::string too_large = "This file is too large (200 MB; Vozododer reads text files of up to 16 MB).";
  const std::map<std::string, std::string> unreadable = {{"codex/characters/ana.md", not_text},
                                                         {"manuscript/chapter-2.md", not_text},
                                                         {"manuscript/chapter-3.md", too_large},
                                                         {"notes/broken.md", not_text}};
  const json::Value project = {{"projectPath", b.path()}};

  std::map<std::string, std::string> marked;
  for (const char* section : {"Manuscript", "Notes", "Characters"}) {
    auto tree = b.tree(section);
    ASSERT_TRUE(tree.ok) << section << ": " << tree.payload;
    const json::Value rows = tree.value();
    for (const auto& row : rows) {
      const std::string rel = row["relativePath"].get<std::string>();
      if (!row.contains("unreadable")) continue;
      marked[rel] = row["unreadable"].get<std::string>();
      EXPECT_EQ(row["title"], rel.substr(rel.rfind('/') + 1)) << rel;
      EXPECT_TRUE(row["isDocument"].get<bool>()) << rel;
    }
    for (const auto& row : rows) {
      // the readable chapter is numbered as though the others were not there; the others are
      // chapters by their names
      if (row["relativePath"] == "manuscript/chapter-1.md") {
        EXPECT_EQ(row["title"], "Chapter 1");
      }
      if (row["relativePath"] == "manuscript/chapter-2.md") {
        EXPECT_EQ(row["kind"], "chapter");
      }
    }
  }
  EXPECT_EQ(marked, unreadable);

  auto search = b.request("search_project_documents", {{"query", "sea"}});
  ASSERT_TRUE(search.ok) << search.payload;
  EXPECT_EQ(search.value()["results"].size(), 1u);
  EXPECT_EQ(search.value()["unreadableFiles"],
            json::parse(R"([{"relativePath":"manuscript/chapter-2.md","reason":")" + not_text +
                        R"("},{"relativePath":"manuscript/chapter-3.md","reason":")" + too_large + R"("}])")
                .value());

  auto opened = testing::call("read_markdown_document",
                              json::Value{{"projectPath", b.path()}, {"relativePath", "manuscript/chapter-3.md"}}.dump());
  EXPECT_EQ(opened.payload, "Could not read manuscript/chapter-3.md: " + too_large);

  auto inspection = testing::call("inspect_project", project.dump());
  ASSERT_TRUE(inspection.ok) << inspection.payload;
  std::map<std::string, std::string> indexed_apart;
  const json::Value apart = inspection.value()["unreadableFiles"];
  for (const auto& u : apart) indexed_apart[u["relativePath"].get<std::string>()] = u["reason"].get<std::string>();
  EXPECT_EQ(indexed_apart, unreadable);

  auto health = testing::call("run_project_health_check", project.dump());
  ASSERT_TRUE(health.ok) << health.payload;
  std::map<std::string, std::string> reported;
  const json::Value issues = health.value()["issues"];
  for (const auto& i : issues) {
    const std::string path = i["path"].is_string() ? i["path"].get<std::string>() : "";
    if (i["code"] == "DOCUMENT_UNREADABLE") {
      reported[path] = i["details"]["reason"].get<std::string>();
      EXPECT_EQ(i["severity"], "error");
      EXPECT_EQ(i["repairSafety"], "not-repairable");
    }
    EXPECT_FALSE(i["code"] == "DOCUMENT_FILE_MISSING" && path == "manuscript/chapter-2.md") << health.payload;
  }
  EXPECT_EQ(reported, unreadable);

  // a text larger than the book's files may be is not written
  const std::string before = b.read("manuscript/chapter-1.md");
  auto saved = b.request("save_markdown_document", {{"relativePath", "manuscript/chapter-1.md"},
                                                    {"markdown", std::string((std::size_t{16} << 20) + 1, 'a')}});
  EXPECT_EQ(saved.payload, "This file is too large (17 MB; Vozododer reads text files of up to 16 MB).");
  EXPECT_EQ(b.read("manuscript/chapter-1.md"), before);
}

// A chapter of 2 GB (sparse) is never read to list the tree: the listing runs in 256 MB of
// address space and names the file as too large.
TEST(DamagedFiles, AHugeChapterListsInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address-space limit does not apply under AddressSanitizer";
#endif
  Book b;
  b.unit("manuscript/chapter-1.md", "chapter", 1000, "Words.\n");
  std::filesystem::resize_file(b.write("manuscript/chapter-2.md", ""), std::uintmax_t{2} << 30);
  testing::RunnerOptions options;
  options.address_space_limit = rlim_t{256} << 20;
  for (const char* section : {"Manuscript", "Notes"}) {
    auto r = testing::run_runner(
        {"list_tree_entries", json::Value{{"projectPath", b.path()}, {"section", section}}.dump()}, options);
    ASSERT_EQ(r.exit_code, 0) << section << ": " << r.err;
    if (std::string(section) == "Notes") continue;  // the walk of every Markdown file stays bounded too
    const json::Value rows = json::parse(r.out).value();
    ASSERT_EQ(rows.size(), 2u) << r.out;
    for (const auto& row : rows) {
      if (row["relativePath"] == "manuscript/chapter-2.md") {
        EXPECT_EQ(row["unreadable"], "This file is too large (2048 MB; Vozododer reads text files of up to 16 MB).");
      }
    }
  }
}

// Tables far wider or longer than any real one are counted in memory and work that grow with
// the text: a 20 KB chapter whose table header is 2000 columns wide, with 2000 one-cell rows,
// asked the table reader for four million cells (about a gigabyte). The runner lists it under
// a 256 MB address-space limit.
TEST(DamagedFiles, PathologicalTablesListInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address-space limit does not apply under AddressSanitizer";
#endif
  Book b;
  std::string wide = "|", delimiter = "|";
  for (int c = 0; c < 2000; ++c) {
    wide += "a|";
    delimiter += "-|";
  }
  std::string body = wide + "\n" + delimiter + "\n";
  for (int r = 0; r < 2000; ++r) body += "| x |\n";
  b.unit("manuscript/chapter-1.md", "chapter", 1000, body);
  testing::RunnerOptions options;
  options.address_space_limit = rlim_t{256} << 20;
  auto r = testing::run_runner(
      {"list_tree_entries", json::Value{{"projectPath", b.path()}, {"section", "Manuscript"}}.dump()}, options);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto rows = json::parse(r.out).value();
  EXPECT_EQ(rows[0]["wordCount"], 4000);
}

// The title heading is the first real level-one heading: a "# " line inside a fenced code block
// is code, and a rename leaves it alone.
TEST(TitleHeading, CodeIsNeverTheTitle) {
  Book b;
  const std::string fm = "---\nunit_type: chapter\ninclude_in_manuscript: true\norder: 1000\n---\n\n";
  struct Case {
    std::string body;
    std::string renamed_body;
  } cases[] = {
      {"```sh\n# not a title\n```\n\nText.\n", "# Storm\n\n```sh\n# not a title\n```\n\nText.\n"},
      {"~~~\n# code\n~~~\n# Old\n\nText.\n", "~~~\n# code\n~~~\n# Storm\n\nText.\n"},
      {"<pre>\n# markup\n</pre>\n\n# Old\n", "<pre>\n# markup\n</pre>\n\n# Storm\n"},
      {"# Old\n\n```\n# code\n```\n", "# Storm\n\n```\n# code\n```\n"},
  };
  for (const auto& c : cases) {
    b.write("manuscript/chapter-1.md", fm + c.body);
    auto r = b.request("rename_manuscript_entry", {{"relativePath", "manuscript/chapter-1.md"}, {"title", "Storm"}});
    ASSERT_TRUE(r.ok) << r.payload;
    const std::string text = b.read("manuscript/chapter-1.md");
    EXPECT_EQ(project::parse_frontmatter(text).body, c.renamed_body) << c.body;
  }
  // a title read from the body skips code the same way
  b.write("notes/code.md", "```\n# not this\n```\n# This\n");
  auto notes = b.tree("Notes");
  ASSERT_TRUE(notes.ok) << notes.payload;
  EXPECT_EQ(notes.value()[0]["title"], "This");
}

TEST(SmallRules, PathsAndAnswers) {
  Book b;
  b.unit("manuscript/chapter-1.md", "chapter", 1000, "# One\n");
  // a parent path with a trailing "/" is the folder itself
  fs::create_directories(b.root / "manuscript/sections");
  auto section = b.request("create_manuscript_unit", {{"unitType", "section"}, {"parentPath", "manuscript/sections/"}});
  ASSERT_TRUE(section.ok) << section.payload;
  EXPECT_EQ(section.value()["entry"]["relativePath"], "manuscript/sections/section-1/index.md");
  EXPECT_FALSE(b.exists("manuscript/sections/sections"));
  // "." as the parent answers the normal form of the new path
  auto note = b.request("create_manuscript_unit", {{"unitType", "note"}, {"parentPath", "."}});
  ASSERT_TRUE(note.ok) << note.payload;
  EXPECT_EQ(note.value()["entry"]["relativePath"], "note-1.md");
  // a title with a line break is answered as it was stored, on one line
  auto renamed =
      b.request("rename_manuscript_entry", {{"relativePath", "manuscript/chapter-1.md"}, {"title", "Two\nLines"}});
  ASSERT_TRUE(renamed.ok) << renamed.payload;
  EXPECT_EQ(renamed.value()["entry"]["title"], "Two Lines");
  EXPECT_NE(b.read("manuscript/chapter-1.md").find("title: \"Two Lines\"\n"), std::string::npos);
  // the extension of exports/.pdf is "pdf": it is an export PDF
  b.write("exports/.pdf", "%PDF");
  auto pdf =
      testing::call("read_tree_entry", json::Value{{"projectPath", b.path()}, {"relativePath", "exports/.pdf"}}.dump());
  ASSERT_TRUE(pdf.ok) << pdf.payload;
  EXPECT_EQ(pdf.value()["title"], ".pdf");
  EXPECT_EQ(pdf.value()["markdown"], "");
}

// A request whose JSON text is not UTF-8 is refused when it is read, before any file is written.
TEST(SmallRules, RequestsThatAreNotUtf8AreRefusedWhenRead) {
  Book b;
  const std::string args =
      "{\"request\":{\"projectPath\":\"" + b.path() + "\",\"relativePath\":\"notes/x.md\",\"markdown\":\"caf\xe9\"}}";
  auto r = testing::run_runner({"save_markdown_document", args});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(testing::error_line(r).rfind("invalid JSON arguments: invalid unicode code point", 0), 0u) << r.err;
  EXPECT_FALSE(b.exists("notes/x.md"));
}

}  // namespace
}  // namespace voz::mtest
