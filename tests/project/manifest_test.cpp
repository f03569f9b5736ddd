// The project manifest: reading, validation, writing, building and registering files.
#include <gtest/gtest.h>

#include <regex>

#include "app/table/command_registry.hpp"
#include "project/manifest.hpp"
#include "records/record.hpp"
#include "tests/project/fixture.hpp"

namespace voz::project {
namespace {

using test::ProjectFixture;
namespace fs = std::filesystem;

// Builds a manifest that passes validation, with the requested number of documents. schemaVersion
// is not set here, so the tests rely on its default being the accepted version 1.
VozododerProjectManifest sample_manifest(std::size_t documents) {
  VozododerProjectManifest m;
  m.app = "Vozododer";
  m.projectId = "p1";
  // The non-ASCII letter is there for the round trip test, which looks for it unescaped in the
  // written file.
  m.title = "Bøk";
  // A fixed past date, so that a test can tell whether updatedAt was renewed.
  m.createdAt = m.updatedAt = "2020-01-01T00:00:00Z";
  m.manuscriptRoot = "manuscript";
  m.codexRoot = "codex";
  m.assetsRoot = "assets";
  m.exportsRoot = "exports";
  m.internalRoot = ".vozododer";
  // Ids and paths count from 0 and sort orders from 1000: index 2 gives id2, notes/n2.md and 3000.
  // Other tests depend on these exact names and numbers.
  for (std::size_t i = 0; i < documents; ++i)
    m.documents.push_back({"id" + std::to_string(i), "note", "notes/n" + std::to_string(i) + ".md", "N", "draft",
                           static_cast<std::int64_t>(i + 1) * 1000, m.createdAt, m.createdAt});
  m.settings = {"chapter", true, false};
  return m;
}

TEST(Manifest, ValidationMessages) {
  const std::string newer =
      "This project was created by a newer version of Vozododer. Please update Vozododer before opening it here.";
  const std::string roots = "Manifest roots must be relative project paths.";
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; its parameter type
    // also settles what auto& means in each of them.
    void (*change)(VozododerProjectManifest&);
    std::string message;
  };
  // Each row spoils one field of a valid manifest. Two dots are refused anywhere in a root, even
  // within a name such as my..folder, and schema 0 gets the same message as schema 2 because
  // anything but the supported version is turned away.
  const Case cases[] = {
      {"schema 2", [](auto& m) { m.schemaVersion = 2; }, newer},
      {"schema 0", [](auto& m) { m.schemaVersion = 0; }, newer},
      {"lower-case app", [](auto& m) { m.app = "vozododer"; }, "Manifest app must be Vozododer."},
      {"dot-dot inside", [](auto& m) { m.codexRoot = "notes/../x"; }, roots},
      {"dots in a name", [](auto& m) { m.assetsRoot = "my..folder"; }, roots},
      {"absolute", [](auto& m) { m.exportsRoot = "/tmp/x"; }, roots},
      {"blank", [](auto& m) { m.internalRoot = "   "; }, roots},
  };
  for (const auto& c : cases) {
    // A fresh manifest for each row keeps one change from hiding the next.
    auto m = sample_manifest(0);
    c.change(m);
    EXPECT_EQ(validate_project_manifest(m).error(), c.message) << c.name;
  }
  auto dot = sample_manifest(0);
  // A single dot, the project folder itself, is a valid root even though two dots are not.
  dot.manuscriptRoot = ".";
  EXPECT_TRUE(validate_project_manifest(dot).ok());
}

TEST(Manifest, ReadWriteRoundTripAndDamagedFiles) {
  ProjectFixture f;
  auto m = sample_manifest(2);
  ASSERT_TRUE(write_project_manifest(f.root, m).ok());
  const std::string text = f.read("vozododer.project.json");
  EXPECT_EQ(text.back(), '\n');
  // Together with the line above this asks for exactly one line break at the end of the file.
  EXPECT_NE(text[text.size() - 2], '\n');
  // Checks the two-space indentation and that schemaVersion is directly followed by app, so the
  // field order of the file is fixed.
  EXPECT_NE(text.find("\n  \"schemaVersion\": 1,\n  \"app\": \"Vozododer\""), std::string::npos) << text;
  // An empty list is written out as [] and not omitted.
  EXPECT_NE(text.find("\"assets\": []"), std::string::npos);
  EXPECT_NE(text.find("Bøk"), std::string::npos);
  EXPECT_EQ(*read_project_manifest(f.root), m);

  // an unknown key is read past and gone after the next write
  std::string extra = text;
  // Offset 2 lies just after the opening brace and its line break, so the extra key becomes the
  // first member of the object and the text stays valid JSON.
  extra.insert(2, "\"futureKey\": {\"a\": [1]},\n  ");
  f.write("vozododer.project.json", extra);
  auto read = read_project_manifest(f.root);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_TRUE(write_project_manifest(f.root, *read).ok());
  EXPECT_EQ(f.read("vozododer.project.json").find("futureKey"), std::string::npos);

  // a document without sortOrder makes the whole file unreadable
  std::string no_sort = std::regex_replace(text, std::regex("\"sortOrder\": 2000,\n *"), "");
  // Cuts the sortOrder member out of the second document, whose value is 2000. The pattern also
  // takes the comma, line break and following indentation, so the rest is still well-formed and
  // the error must come from the absent field.
  f.write("vozododer.project.json", no_sort);
  auto bad = read_project_manifest(f.root);
  ASSERT_FALSE(bad.ok());
  // Compared as a prefix, since the message goes on with a position that depends on the layout of
  // the file.
  EXPECT_EQ(bad.error().rfind("Could not parse vozododer.project.json: missing field `sortOrder` at line ", 0), 0u)
      << bad.error();

  f.write("vozododer.project.json",
          std::regex_replace(text, std::regex("\"schemaVersion\": 1"), "\"schemaVersion\": 2"));
  // Reading validates too: well-formed JSON with schema 2 is turned down with the validation
  // message, not with a parse error.
  EXPECT_EQ(read_project_manifest(f.root).error().rfind("This project was created by a newer version", 0), 0u);
  f.write("vozododer.project.json", "{\"title\": 1, \"title\": 2}");
  EXPECT_EQ(read_project_manifest(f.root).error().rfind("Could not parse vozododer.project.json: ", 0), 0u);
  fs::remove(f.root / "vozododer.project.json");
  // A missing file is reported as a read failure, worded differently from the parse failures
  // above.
  EXPECT_EQ(read_project_manifest(f.root).error(),
            "Could not read vozododer.project.json: No such file or directory (os error 2)");
}

TEST(Manifest, TypeInference) {
  // The rows show the order of the sources: a known unit_type wins, then type with its aliases
  // (person gives character, place gives location), then the path. "bogus" is passed over in
  // favour of type, and "Person" matches no alias because of its capital. From the path, impact.md
  // counts as an act since its name contains those letters, and book.md is the book only at the
  // top of the project.
  const struct {
    const char* path;
    FrontmatterEntries fm;
    const char* type;
  } cases[] = {
      {"codex/characters/x.md", {{"unit_type", "chapter"}, {"type", "character"}}, "chapter"},
      {"a.md", {{"unit_type", "bogus"}, {"type", "person"}}, "character"},
      {"a.md", {{"unit_type", "note"}}, "note"},
      {"a.md", {{"type", "Person"}}, "note"},
      {"a.md", {{"type", "organization"}}, "world"},
      {"a.md", {{"type", "place"}}, "location"},
      {"impact.md", {}, "act"},
      {"notes/book.md", {}, "note"},
      {"book.md", {}, "book"},
      {"codex/characters/ana.md", {}, "character"},
      {"codex/items/lamp.md", {}, "world"},
      {"manuscript/act-1/chapter-2.md", {}, "chapter"},
      {"manuscript/act-1.md", {}, "act"},
      {"sources/a.md", {}, "research"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(infer_manifest_document_type(c.path, c.fm), c.type) << c.path;
  }
  // The id prefix follows rules of its own: a chapter file under manuscript is typed chapter but
  // gets the prefix manuscript, while special names such as beat-sheet.md have their own prefix.
  EXPECT_EQ(document_id_prefix_for_path("manuscript/a/beat-sheet.md", {}), "beat_sheet");
  EXPECT_EQ(document_id_prefix_for_path("manuscript/a/ch.notes.md", {}), "chapter_notes");
  EXPECT_EQ(document_id_prefix_for_path("manuscript/act-1/chapter-2.md", {}), "manuscript");
  EXPECT_EQ(document_id_prefix_for_path("codex/characters/ana.md", {}), "character");
  // A unit_type outside the known set is used as the prefix as it stands, whereas type inference
  // ignores such a value.
  EXPECT_EQ(document_id_prefix_for_path("x.md", {{"unit_type", "essay"}}), "essay");
}

TEST(Manifest, StatusAndSortOrder) {
  // Status words are matched with their case, so "Final" falls back to draft just as an absent
  // status does.
  EXPECT_EQ(normalize_manifest_status("Final"), "draft");
  EXPECT_EQ(normalize_manifest_status("archived"), "archived");
  EXPECT_EQ(normalize_manifest_status(std::nullopt), "draft");
  // A whole number in the order value wins, sign included. Otherwise the first number in the file
  // name times 1000 is used, and failing that the position plus one times 1000: prologue.md at
  // position 4 gives 5000. "7.5" is no whole number, so chapter-03.md gives 3000.
  const struct {
    const char* path;
    std::size_t pos;
    std::optional<std::string> order;
    std::int64_t expected;
  } cases[] = {
      {"a.md", 0, "-5", -5},
      {"a.md", 0, "+12", 12},
      {"chapter-03.md", 0, "7.5", 3000},
      {"x/chapter-2b-10.md", 0, std::nullopt, 2000},
      {"act-12.md", 0, std::nullopt, 12000},
      {"prologue.md", 4, std::nullopt, 5000},
      {"act-99999999999999999999.md", 1, std::nullopt, 2000},
      {"act-9223372036854775807.md", 2, std::nullopt, 3000},  // its thousandfold does not fit
  };
  for (const auto& c : cases) EXPECT_EQ(infer_manifest_sort_order(c.path, c.pos, c.order), c.expected) << c.path;
}

TEST(Manifest, AddMarkdownFileIfPresent) {
  ProjectFixture f;
  f.write("notes/a.md", "---\nid: note.1\ntitle: A\n---\n");
  // Without a manifest the call succeeds and does nothing; it must not create one as a side
  // effect.
  ASSERT_TRUE(add_markdown_file_to_manifest_if_present(f.root, "notes/a.md").ok());
  EXPECT_FALSE(fs::exists(f.root / "vozododer.project.json"));

  // Seven documents take the ids id0 to id6 and the paths notes/n0.md to notes/n6.md, which the
  // skip and duplicate checks below rely on.
  ASSERT_TRUE(write_project_manifest(f.root, sample_manifest(7)).ok());
  const std::string before = f.read("vozododer.project.json");
  f.write("notes/n3.md", "listed already");
  for (const char* skip : {"state/chat.md", "Scenes/Intro.Prompt.md", "x.state.md", "notes/n3.md"}) {
    ASSERT_TRUE(add_markdown_file_to_manifest_if_present(f.root, skip).ok()) << skip;
    // Comparing the whole text also catches a rewrite that changes nothing but updatedAt.
    EXPECT_EQ(f.read("vozododer.project.json"), before) << skip;
  }
  // The path is new but id2 already belongs to a listed document, so the file is left out without
  // an error and ids stay unique.
  f.write("notes/dupe.md", "---\nid: id2\n---\n");
  ASSERT_TRUE(add_markdown_file_to_manifest_if_present(f.root, "notes/dupe.md").ok());
  EXPECT_EQ(f.read("vozododer.project.json"), before);

  ASSERT_TRUE(add_markdown_file_to_manifest_if_present(f.root, "notes/a.md").ok());
  auto m = read_project_manifest(f.root);
  ASSERT_TRUE(m.ok());
  // Seven sample documents plus the new one; the check has to hold before back() is taken as the
  // added entry.
  ASSERT_EQ(m->documents.size(), 8u);
  const auto& e = m->documents.back();
  EXPECT_EQ(e.id, "note.1");
  EXPECT_EQ(e.title, "A");
  // The new entry continues the sample's series, which ends at 7000.
  EXPECT_EQ(e.sortOrder, 8000);
  EXPECT_NE(m->updatedAt, "2020-01-01T00:00:00Z");

  EXPECT_EQ(add_markdown_file_to_manifest_if_present(f.root, "../x.md").error(),
            "Manifest path must stay inside the project.");
  // A damaged manifest is an error here, unlike a missing one, so the caller learns that the file
  // was not registered.
  f.write("vozododer.project.json", "{broken");
  EXPECT_EQ(add_markdown_file_to_manifest_if_present(f.root, "notes/a.md").error().rfind("Could not parse", 0), 0u);
}

TEST(Manifest, AssetScan) {
  ProjectFixture f;
  f.write("assets/images/Cover.PNG", "png");
  f.write("assets/notes.md", "md");
  f.write(".git/objects/a.png", "x");
  f.write("node_modules/x/a.png", "x");
  f.write(".cache/a.png", "x");
  // The metadata folder is scanned for attachments although its name starts with a dot, while .git
  // and .cache are skipped.
  f.write(".vozododer/research/attachments/paper.pdf", "pdf");
  f.write("a.txt", "t");
  // The link has an image extension but must not be listed; its target appears once, under its own
  // path.
  fs::create_symlink(f.root / "a.txt", f.root / "link.png");
  auto assets = scan_asset_manifest_entries(f.root);
  ASSERT_TRUE(assets.ok()) << assets.error();
  std::vector<std::string> paths;
  for (const auto& a : *assets) paths.push_back(a.path + ":" + a.type);
  // Paths are in byte order, so the dot folder comes first and a.txt precedes assets. The path
  // keeps its spelling while the type is the extension in lower case, as Cover.PNG with png shows.
  // Markdown files are not assets.
  EXPECT_EQ(paths, (std::vector<std::string>{".vozododer/research/attachments/paper.pdf:pdf", "a.txt:txt",
                                             "assets/images/Cover.PNG:png"}));
  // The time is written as "unix:" and seconds since 1970, which have ten digits from 2001 until
  // 2286.
  EXPECT_TRUE(std::regex_match((*assets)[0].createdAt, std::regex("unix:[0-9]{10}")));
  // 36 characters is the length of a UUID in its usual hyphenated text form.
  EXPECT_EQ((*assets)[0].id.size(), 36u);
}

TEST(Manifest, FromCurrentFiles) {
  ProjectFixture f;
  f.write("book.md", "---\ntitle: The Book\n---\n");
  f.write("manuscript/act-1.md",
          "---\nid: manuscript.x\nstatus: final\ncreated_at: 2001-01-01T00:00:00Z\n---\n# Act\n");
  f.write("manuscript/prologue.md", "---\norder: 500\ntitle: Pro\n---\n");
  f.write("state/chat.md", "state");
  f.write("notes/idea.md", "# Idea\n");
  // An empty .git folder is enough to turn enableGitIntegration on; the second book without one
  // expects it off.
  fs::create_directories(f.root / ".git");
  auto m = manifest_from_current_files(f.root);
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->title, "The Book");
  EXPECT_EQ(m->schemaVersion, 1u);
  EXPECT_TRUE(m->settings.enableGitIntegration);
  EXPECT_TRUE(validate_project_manifest(*m).ok());
  ASSERT_EQ(m->documents.size(), 4u);  // state/chat.md left out
  EXPECT_EQ(m->documents[0].path, "book.md");
  EXPECT_EQ(m->documents[1].id, "manuscript.x");
  EXPECT_EQ(m->documents[1].status, "final");
  EXPECT_EQ(m->documents[1].createdAt, "2001-01-01T00:00:00Z");
  // The order comes from the number in act-1.md, and the title below from the heading, because
  // this frontmatter has neither order nor title.
  EXPECT_EQ(m->documents[1].sortOrder, 1000);
  EXPECT_EQ(m->documents[1].title, "Act");
  // The explicit order 500 sorts this file before act-1 by number, yet the documents keep the
  // order of the walk.
  EXPECT_EQ(m->documents[2].sortOrder, 500);
  EXPECT_EQ(m->documents[3].path, "notes/idea.md");
  EXPECT_EQ(m->documents[3].sortOrder, 4000);  // walk index 3 (book.md, act-1, prologue, idea; state after)

  // a book.md saved with CR LF line ends keeps its id and title
  ProjectFixture crlf;
  // If the carriage returns kept the block from being recognised, the id checked below would not
  // be found. The title alone would prove less, as the heading carries the same words.
  crlf.write("book.md", "---\r\nid: book.kept\r\ntitle: Windows Book\r\n---\r\n\r\n# Windows Book\r\n");
  auto w = manifest_from_current_files(crlf.root);
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(w->title, "Windows Book");
  ASSERT_EQ(w->documents.size(), 1u);
  EXPECT_EQ(w->documents[0].id, "book.kept");

  ProjectFixture g;
  g.write("notes/a.md", "a");
  auto no_book = manifest_from_current_files(g.root);
  ASSERT_TRUE(no_book.ok());
  // With no book.md to supply a title, a fallback is used and building still succeeds.
  EXPECT_EQ(no_book->title, "book");
  EXPECT_FALSE(no_book->settings.enableGitIntegration);
}

}  // namespace
}  // namespace voz::project
