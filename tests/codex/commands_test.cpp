// create_codex_entry, list_codex_entries and create_section_item through the command table.
#include <gtest/gtest.h>

#include "project/manifest.hpp"
#include "tests/codex/fixture.hpp"

namespace voz::ctest {
namespace {

// Builds the manifest from what is on disk at the moment of the call, so files a test writes later
// have no row in it. An ASSERT here leaves just this helper; the calling test runs on.
void add_manifest(const Book& book) {
  auto m = project::manifest_from_current_files(book.root);
  ASSERT_TRUE(m.ok()) << m.error();
  ASSERT_TRUE(project::write_project_manifest(book.root, m.value()).ok());
}

// Gives path and id pairs in the order of the manifest's rows, because the tests also check where
// a new row lands. A manifest that can't be read gives an empty list, which the size check on
// `docs` below turns into a failure.
std::vector<std::pair<std::string, std::string>> manifest_documents(const Book& book) {
  auto m = project::read_project_manifest(book.root);
  std::vector<std::pair<std::string, std::string>> out;
  if (!m) return out;
  for (const auto& d : m->documents) out.emplace_back(d.path, d.id);
  return out;
}

TEST(CreateCodexEntry, SameNameTwiceGetsItsOwnFileAndManifestRow) {
  Book book;
  add_manifest(book);
  const json::Value req = {{"entryType", "Character"}, {"name", "Jane Doe"}};
  auto first = book.request("create_codex_entry", req);
  auto second = book.request("create_codex_entry", req);
  ASSERT_TRUE(first.ok && second.ok) << first.payload << second.payload;
  EXPECT_EQ(first.value()["entry"]["relativePath"], "codex/characters/jane-doe.md");
  EXPECT_EQ(second.value()["entry"]["relativePath"], "codex/characters/jane-doe-2.md");
  // the id comes from the name, so both files carry it
  EXPECT_NE(book.read("codex/characters/jane-doe-2.md").find("\nid: char.jane-doe\n"), std::string::npos);

  const auto docs = manifest_documents(book);
  // Row 0 was there before the requests, hence three rows for two new entries. Ids may repeat in
  // the files but not in the manifest: the second row has `char.jane-doe-2` while its file still
  // says `char.jane-doe`.
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[1], (std::pair<std::string, std::string>{"codex/characters/jane-doe.md", "char.jane-doe"}));
  EXPECT_EQ(docs[2], (std::pair<std::string, std::string>{"codex/characters/jane-doe-2.md", "char.jane-doe-2"}));

  // a third one skips the manifest id the second took
  auto third = book.request("create_codex_entry", req);
  ASSERT_TRUE(third.ok);
  EXPECT_EQ(manifest_documents(book).back(),
            (std::pair<std::string, std::string>{"codex/characters/jane-doe-3.md", "char.jane-doe-3"}));
}

TEST(CreateCodexEntry, DescriptionKeyAndTheTreeRow) {
  Book book;
  // `description` is accepted in place of `shortDescription`, and its outer blanks are cut from
  // both the file and the returned row.
  auto r = book.request("create_codex_entry",
                        {{"entryType", "location"}, {"name", "Harbor"}, {"description", "  Salt and fog  "}});
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["entry"]["shortDescription"], "Salt and fog");
  EXPECT_NE(book.read("codex/locations/harbor.md").find("\nshort_description: Salt and fog\n"), std::string::npos);
  // a blank description leaves the key out of the row
  auto blank =
      book.request("create_codex_entry", {{"entryType", "location"}, {"name", "Quay"}, {"shortDescription", " "}});
  ASSERT_TRUE(blank.ok);
  EXPECT_FALSE(blank.value()["entry"].contains("shortDescription"));
}

TEST(CreateCodexEntry, Refusals) {
  Book book;
  // Errors met while the request is being read carry this prefix. A blank name gets a bare
  // message, because that request reads well and is turned down afterwards for its value.
  const std::string prefix = "invalid args `request` for command `create_codex_entry`: ";
  struct Case {
    std::string args;  // the whole argument object, PROJECT standing for the project path
    std::string error;
  };
  // With both fields missing, `entryType` is the one reported. `description` and
  // `shortDescription` fill a single field, which is why giving both is a duplicate. For the array
  // form the message says 14 although three items are sent, so that figure is not the item count.
  const std::vector<Case> cases = {
      {R"({"request":{"projectPath":PROJECT,"entryType":"characters","name":"  "}})", "Title is required."},
      {R"({"request":{"projectPath":PROJECT,"entryType":"characters"}})", prefix + "missing field `name`"},
      {R"({"request":{"projectPath":PROJECT}})", prefix + "missing field `entryType`"},
      {R"({"request":{"projectPath":PROJECT,"entryType":"x","name":"A","description":"d","shortDescription":"s"}})",
       prefix + "duplicate field `shortDescription`"},
      {R"({"request":{"projectPath":PROJECT,"entryType":"x","name":"A","shortDescription":null}})",
       prefix + "invalid type: null, expected a string"},
      {R"({"request":{"projectPath":PROJECT,"entryType":"x","name":"A","tags":null}})",
       prefix + "invalid type: null, expected a sequence"},
      {R"({"request":[PROJECT,"x","A"]})",
       prefix + "invalid length 14, expected struct CreateCodexEntryRequest with 15 elements"},
  };
  for (const auto& c : cases) {
    std::string args = c.args;
    // `PROJECT` stands without quotes in the raw text because `dump()` supplies them and escapes
    // the path. `find` takes the first hit, so a case may hold the word once; 7 is its length.
    args.replace(args.find("PROJECT"), 7, json::Value(book.path()).dump());
    auto r = testing::call("create_codex_entry", args);
    EXPECT_FALSE(r.ok) << c.args;
    EXPECT_EQ(r.payload, c.error) << c.args;
  }
  // Checked after the loop, so it covers all the refusals above: none may leave a folder behind.
  EXPECT_FALSE(book.exists("codex"));

  // global null reads as none
  auto ok = book.request("create_codex_entry", {{"entryType", "style"}, {"name", "Tone"}, {"global", nullptr}});
  ASSERT_TRUE(ok.ok) << ok.payload;
  // A style entry is global unless told otherwise, so `true` shows that null counted as not given.
  // Read as false, it would have written `global: false`.
  EXPECT_NE(book.read("codex/style/tone.md").find("\nglobal: true\n"), std::string::npos);

  // a folder without book.md, at any level above it, is not a book
  testing::TempHome other;
  json::Value req = {{"projectPath", other.root.string()}, {"entryType", "x"}, {"name", "A"}};
  auto not_book = testing::call("create_codex_entry", json::Value{{"request", req}}.dump());
  EXPECT_EQ(not_book.payload, "Not a book project: " + other.root.string());
}

TEST(CreateCodexEntry, CodexFolderLinkedOutsideIsRefused) {
  Book book;
  testing::TempHome outside;
  // The link has to exist before the request. By its text, a path under `codex` lies inside the
  // project; following the link shows that it doesn't. The empty target at the end proves that
  // nothing was written through it.
  std::filesystem::create_symlink(outside.root, book.root / "codex");
  auto r = book.request("create_codex_entry", {{"entryType", "items"}, {"name", "Key"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.payload, "Codex folder must stay inside the project.");
  EXPECT_TRUE(std::filesystem::is_empty(outside.root));
}

// ---- list_codex_entries ----

struct ListBook : Book {
  // Eight files go in and seven are listed, since the one under `notes` is left out.
  // `people/mara.mdx` shows that an entry may lie outside `codex` and have another extension.
  ListBook() {
    write("codex/characters/ava.md",
          "---\nname: Ava Vale\naliases: [Vale, The Quick]\nshort_description: Pilot of the Gull\n"
          "categories:\n  - crew\ntags: [lead]\nglobal: TRUE\n---\n\nShe flies the secret route.\n");
    write("codex/characters/bo.md", "---\nname: bo\ndescription: Cook\n---\n");
    // `yes` is not taken as true, so this row counts as not global.
    write("codex/characters/Bo2.md", "---\nname: Bo\nglobal: yes\n---\n");
    write("people/mara.mdx", "---\ntitle: Mara Quill\n---\n");
    write("codex/locations/spire.md", "# The Spire\n\nTall.\n");
    write("codex/items/key.md", "Just words.\n");
    // The file name begins with `characters`, yet the `people` filter below does not return it:
    // the type doesn't follow from the file name.
    write("codex/events/characters-compilation.md", "---\nname: Zed\n---\n");
    write("notes/ava.md", "---\nname: Not codex\n---\n");
  }
  // A failed request comes back as a single row holding its message. A comparison then prints the
  // reason, and a failure can't pass where an empty list is expected.
  std::vector<std::string> paths(json::Value req) const {
    auto r = request("list_codex_entries", std::move(req));
    std::vector<std::string> out;
    if (!r.ok) return {"error: " + r.payload};
    for (const auto& row : r.value()) out.push_back(row["path"].get<std::string>());
    return out;
  }
};

TEST(ListCodexEntries, RowsAndOrder) {
  ListBook book;
  auto r = book.request("list_codex_entries", json::Value::object());
  ASSERT_TRUE(r.ok) << r.payload;
  const json::Value rows = r.value();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], (json::Value{{"path", "codex/characters/ava.md"},
                                  {"entryType", "character"},
                                  {"name", "Ava Vale"},
                                  {"aliases", {"Vale", "The Quick"}},
                                  {"shortDescription", "Pilot of the Gull"},
                                  {"categories", {"crew"}},
                                  {"tags", {"lead"}},
                                  {"global", true}}));
  // the keys in the order the interface reads them
  EXPECT_EQ(r.payload.substr(0, 61), R"([{"path":"codex/characters/ava.md","entryType":"character","n)");
  // The path is joined on because two names differ just in case. Their tie is settled by path:
  // `Bo2.md` precedes `bo.md`, as a capital B sorts before a small b.
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row["name"].get<std::string>() + "|" + row["path"].get<std::string>());
  // names compared in lower case; bo and Bo keep the path order; fallbacks: title, heading, stem
  EXPECT_EQ(names, (std::vector<std::string>{"Ava Vale|codex/characters/ava.md", "Bo|codex/characters/Bo2.md",
                                             "bo|codex/characters/bo.md", "key|codex/items/key.md",
                                             "Mara Quill|people/mara.mdx", "The Spire|codex/locations/spire.md",
                                             "Zed|codex/events/characters-compilation.md"}));
  EXPECT_EQ(rows[2]["shortDescription"], "Cook");
  EXPECT_EQ(rows[1]["global"], false);
}

TEST(ListCodexEntries, Filters) {
  ListBook book;
  using V = std::vector<std::string>;
  EXPECT_EQ(book.paths({{"entryType", "people"}}),
            (V{"codex/characters/ava.md", "codex/characters/Bo2.md", "codex/characters/bo.md", "people/mara.mdx"}));
  EXPECT_EQ(book.paths({{"entryType", "unknown"}}), V{});
  EXPECT_EQ(book.paths({{"global", true}}), V{"codex/characters/ava.md"});
  // A missing `global` counts as false: five files lack the key and one says `yes`, which with the
  // one true row makes seven.
  EXPECT_EQ(book.paths({{"global", false}}).size(), 6u);
  // The query is looked for as one piece in the row's fields, taken in lower case and joined by
  // blanks. A match can therefore run across two fields, as `crew lead` does, and a leading blank
  // counts: " pilot" fits at a join, while " ava" finds nothing. Trimmed, it would have found Ava
  // Vale.
  EXPECT_EQ(book.paths({{"query", "THE QUICK"}}), V{"codex/characters/ava.md"});
  EXPECT_EQ(book.paths({{"query", "crew lead"}}), V{"codex/characters/ava.md"});  // categories then tags
  EXPECT_EQ(book.paths({{"query", " pilot"}}), V{"codex/characters/ava.md"});
  EXPECT_EQ(book.paths({{"query", " ava"}}), V{});    // nothing but the start precedes the name
  EXPECT_EQ(book.paths({{"query", "secret"}}), V{});  // the body is not searched
  EXPECT_EQ(book.paths({{"query", ""}, {"entryType", nullptr}, {"global", nullptr}}).size(), 7u);

  testing::TempHome other;
  auto missing = testing::call("list_codex_entries",
                               json::Value{{"request", {{"projectPath", (other.root / "gone").string()}}}}.dump());
  EXPECT_EQ(missing.payload, "Project path is not a directory: " + (other.root / "gone").string());
}

// ---- create_section_item ----

TEST(CreateSectionItem, NumbersFollowTheFolder) {
  Book book;
  add_manifest(book);
  // Number 2 is free and two files exist, yet the next item is 4: one above the highest, neither
  // the first gap nor the count plus one. Both files are written after the manifest, so the rows
  // saved there could not have given the number.
  book.write("codex/characters/character-1.md", "x");
  book.write("codex/characters/character-3.md", "x");
  auto r = book.request("create_section_item", {{"section", "Characters"}});
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["entry"], (json::Value{{"title", "Character 4"},
                                             {"relativePath", "codex/characters/character-4.md"},
                                             {"kind", "character"},
                                             {"depth", 2},
                                             {"isDocument", true},
                                             {"orderIndex", nullptr},
                                             {"wordCount", nullptr}}));
  const std::string text = book.read("codex/characters/character-4.md");
  // The 4 skips the opening `---` and its line feed. The id's ending is not known beforehand, so
  // the checks fix the start of the line and its length, 14 plus 36 characters, and then compare
  // the remaining text whole.
  const std::string id_line = text.substr(4, text.find('\n', 4) - 4);
  EXPECT_EQ(id_line.substr(0, 14), "id: character.");
  EXPECT_EQ(id_line.size(), 14u + 36u);
  EXPECT_EQ(text.substr(4 + id_line.size()),
            "\ntype: character\ntitle: \"Character 4\"\norder: 4\n---\n\n# Character 4\n\n");
  EXPECT_EQ(manifest_documents(book).back().first, "codex/characters/character-4.md");

  // A number followed by more text counts too: 10 is read out of `character-10-notes.md` and gives
  // 11. It is compared as a number; as text, `10` would come before `4`.
  book.write("codex/characters/character-10-notes.md", "x");
  auto next = book.request("create_section_item", {{"section", "Characters"}});
  EXPECT_EQ(next.value()["entry"]["relativePath"], "codex/characters/character-11.md");
}

TEST(CreateSectionItem, SectionsAndFolders) {
  Book book;
  // The `Items` case below needs this chapter: it passes the file's path as the parent, and a
  // parent that is a file stands for the folder holding it.
  book.write("manuscript/act-1/chapter-1.md", "# One\n");
  struct Case {
    json::Value req;
    std::string path_or_error;
    std::string kind;
  };
  // The cases share one book, but the successful ones end up in different folders, so their
  // numbers are all 1. A blank or null parent means the section's usual folder. Section names must
  // match in case: `Characters` has a creator, `characters` has none.
  const std::vector<Case> cases = {
      {{{"section", "Sources"}}, "sources/source-1.md", "source"},
      {{{"section", "Publishing"}}, "publishing/publishing-1.md", "publishing"},
      {{{"section", "Coaching"}, {"parentPath", "  "}}, "coaching/coaching-1.md", "coaching"},
      {{{"section", "Style"}, {"parentPath", nullptr}}, "codex/style/style-1.md", "style"},
      {{{"section", "Items"}, {"parentPath", "manuscript/act-1/chapter-1.md"}}, "manuscript/act-1/item-1.md", "item"},
      {{{"section", "Visuals"}, {"parentPath", "art/new"}}, "art/new/visual-1.md", "visual"},
      {{{"section", "Exports"}}, "No item creator is configured for Exports.", ""},
      {{{"section", "characters"}}, "No item creator is configured for characters.", ""},
      {{{"section", "Reports"}, {"parentPath", ".."}}, "Parent path must stay inside the project.", ""},
      {{{"section", "Reports"}, {"parentPath", "/tmp"}}, "Parent path must stay inside the project.", ""},
  };
  for (const auto& c : cases) {
    auto r = book.request("create_section_item", c.req);
    if (c.kind.empty()) {
      EXPECT_FALSE(r.ok) << c.req.dump();
      EXPECT_EQ(r.payload, c.path_or_error);
      continue;
    }
    ASSERT_TRUE(r.ok) << c.req.dump() << ": " << r.payload;
    EXPECT_EQ(r.value()["entry"]["relativePath"], c.path_or_error);
    EXPECT_EQ(r.value()["entry"]["kind"], c.kind);
    EXPECT_TRUE(book.exists(c.path_or_error));
  }
  // The title need not follow the file's stem: `publishing-1.md` is titled `Publishing Note 1`.
  EXPECT_NE(
      book.read("publishing/publishing-1.md").find("\ntype: publishing\ntitle: \"Publishing Note 1\"\norder: 1\n"),
      std::string::npos);
}

TEST(CreateSectionItem, NotesAreNumberedPlainNotes) {
  Book book;
  book.write("notes/note-2.md", "x");
  auto r = book.request("create_section_item", {{"section", "Notes"}});
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["entry"]["relativePath"], "notes/note-3.md");
  EXPECT_EQ(r.value()["entry"]["kind"], "note");
  const std::string text = book.read("notes/note-3.md");
  // Starting at 4 passes the line feed after the opening `---`, so this is the end of the id line.
  // Both the id and the time after `created_at: unix:` vary, so the text is compared in two
  // pieces: up to that key, and from the line after it.
  const std::size_t id_end = text.find('\n', 4);
  EXPECT_EQ(text.substr(0, 13), "---\nid: note.");
  const std::string rest = text.substr(id_end);
  const std::size_t created = rest.find("created_at: unix:");
  ASSERT_NE(created, std::string::npos);
  EXPECT_EQ(rest.substr(0, created),
            "\ntype: note\ntitle: \"Note 3\"\naliases: []\nshort_description:\ncategories: []\ntags: []\n"
            "status: draft\n");
  EXPECT_EQ(rest.substr(rest.find("\nupdated_at:")),
            "\nupdated_at:\nnote_type: scratch\nsource:\nlinked_scene:\nlinked_chapter: \n"
            "linked_codex_entries: []\npinned: false\nfavorite: false\ninclude_in_ai_context: false\nai_context:\n"
            "order: 3\n---\n\n");
}

TEST(CreateSectionItem, ParentLinkedOutsideIsRefused) {
  Book book;
  testing::TempHome outside;
  std::filesystem::create_symlink(outside.root, book.root / "sources");
  auto r = book.request("create_section_item", {{"section", "Sources"}});
  EXPECT_EQ(r.payload, "Parent path must stay inside the project.");
  // `x` doesn't exist behind the link, so resolving the full path is not enough; the part that
  // exists has to be followed. The empty folder below shows that `x` was not created before the
  // refusal.
  auto named = book.request("create_section_item", {{"section", "Notes"}, {"parentPath", "sources/x"}});
  EXPECT_EQ(named.payload, "Parent path must stay inside the project.");
  EXPECT_TRUE(std::filesystem::is_empty(outside.root));
}

}  // namespace
}  // namespace voz::ctest
