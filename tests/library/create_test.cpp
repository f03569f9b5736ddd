// Creating books and series, through the command table: exact starter files, settings,
// manifest, snapshot repository (checked with git) and index.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <regex>

#include "tests/library/fixture.hpp"
#include "tests/support/git.hpp"

namespace voz::library::test {
namespace {

using Strings = std::vector<std::string>;

// Wraps the fields in the request object every book creation takes. The fields are spliced in as
// they are, so they must be valid JSON members without a leading comma: "title": "T" ends up after
// projectPath as a second member. An empty string leaves projectPath alone.
std::string create_args(const fs::path& folder, const std::string& fields) {
  return R"({"request": {"projectPath": )" + LibraryFixture::q(folder) + (fields.empty() ? "" : ", " + fields) + "}}";
}

// The text with its document ids and "unix:" time stamps replaced by fixed words.
std::string stable(const std::string& text) {
  // Matches only version 4 UUIDs: the third group must start with 4 and the fourth with 8, 9, a or
  // b. An id of another shape stays in the text and makes the exact comparison fail.
  static const std::regex id(
      "(book|series|manuscript)\\.[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  static const std::regex stamp("unix:[0-9]+");
  // $1 keeps the kind of document, so an id such as book.<uuid> becomes book.ID, and a wrong
  // prefix is still noticed.
  return std::regex_replace(std::regex_replace(text, id, "$1.ID"), stamp, "unix:NOW");
}

std::string git(const fs::path& dir, const std::string& args) { return testing::git_output(dir, args); }

// Compared with createdFolders as a JSON array, so the order counts as well: each parent stands
// before its subfolders.
const Strings kBookFolders = {".vozododer",
                              ".vozododer/snapshots",
                              ".vozododer/trash",
                              ".vozododer/logs",
                              "manuscript",
                              "assets",
                              "exports",
                              "notes",
                              "codex",
                              "codex/characters",
                              "codex/locations",
                              "codex/organizations",
                              "codex/items",
                              "codex/concepts",
                              "codex/events",
                              "codex/style"};

TEST(CreateBook, ExactFilesOfANovel) {
  LibraryFixture f;
  const fs::path sea = f.library / "the-sea";
  // The title and genre carry outer blanks, and the title inner quotes, to show in the files below
  // that blanks are trimmed and quotes are escaped where the format needs it. In the raw string,
  // \" is a JSON escape.
  const json::Value r = LibraryFixture::ok(
      "create_book_project",
      create_args(sea, R"("title": "  The \"Sea\"  ", "bookType": "fiction", "projectFlavor": "fiction",
                         "genre": " Literary ", "authorName": "Ann Author", "seriesName": "Tides", "bookNumber": "2",
                         "description": "A keeper and a storm.", "audienceAgeGroup": "adult",
                         "audienceSexGender": "female", "pointOfView": "first_person", "structure": "novel")"));
  EXPECT_EQ(r["projectPath"], sea.string());
  // The list is compared in order. The manifest and .gitignore are not in it, although both exist
  // by the time the command returns.
  EXPECT_EQ(r["createdFiles"], json::Value(Strings{"book.md", ".vozododer/settings.json", "manuscript/act-1.md",
                                                   "manuscript/act-1/chapter-1.md", "codex/style/series-style-guide.md",
                                                   "codex/style/dialogue-rules.md", "story.yml"}));
  EXPECT_EQ(r["createdFolders"], json::Value(kBookFolders));
  for (const auto& d : kBookFolders) EXPECT_TRUE(fs::is_directory(sea / d)) << d;
  EXPECT_EQ(r["databasePath"], (sea / ".vozododer/index.sqlite").string());
  EXPECT_EQ(r["inspection"]["databasePath"], r["databasePath"]);
  // Of the seven created files five are Markdown: book.md, the act, the chapter and the two style
  // files. The settings and story.yml do not count.
  EXPECT_EQ(r["inspection"]["markdownFiles"], 5);

  // The title is escaped in the front matter but plain in the heading. The id and the creation
  // time differ on each run, so the text goes through stable first.
  EXPECT_EQ(stable(LibraryFixture::read(sea / "book.md")),
            "---\nid: book.ID\ntype: book\ntitle: \"The \\\"Sea\\\"\"\nproject_flavor: fiction\n"
            "description: \"A keeper and a storm.\"\nauthor_name: \"Ann Author\"\nbook_number_optional: \"2\"\n"
            "series_name_optional: \"Tides\"\nbook_type: fiction\ngenre: \"Literary\"\naudience_age_group: adult\n"
            "audience_sex_gender: female\npoint_of_view: first_person\ncreated_at: unix:NOW\n---\n\n"
            "# The \"Sea\"\n\n## Overview\n\nA keeper and a storm.\n\n## Point of View\n\nFirst person\n\n"
            "## Manuscript\n\nUse the Manuscript section for acts, chapters, scenes, sections, and notes.\n\n"
            "## Codex\n\nUse the Codex sections for characters, locations, organizations, items, concepts, events, "
            "and style.\n\n## Notes\n\nUse Notes for ideas, revision notes, dialogue options, fragments, research "
            "notes, AI outputs, and scratch material.\n\n");
  // One line with its keys in alphabetical order and a newline at the end. It holds no id or time,
  // so it is compared as it is.
  EXPECT_EQ(LibraryFixture::read(sea / ".vozododer/settings.json"),
            R"({"app":"vozododer","audienceAgeGroup":"adult","audienceSexGender":"female","authorName":"Ann Author",)"
            R"("bookNumber":"2","bookType":"fiction","description":"A keeper and a storm.","genre":"Literary",)"
            R"("pointOfView":"first_person","projectFlavor":"fiction","projectKind":"book","seriesName":"Tides",)"
            R"("structure":"novel","title":"The \"Sea\""})"
            "\n");
  EXPECT_EQ(stable(LibraryFixture::read(sea / "manuscript/act-1.md")),
            "---\nid: manuscript.ID\ntype: manuscript_unit\nunit_type: act\ntitle: \"Act 1\"\norder: 1000\n---\n\n# "
            "Act 1\n\n");
  // Unlike the act, a chapter starts without a title or heading, but is marked for inclusion in
  // the manuscript. Its order of 1100 places it after act 1 at 1000 and before an act 2 at 2000.
  EXPECT_EQ(stable(LibraryFixture::read(sea / "manuscript/act-1/chapter-1.md")),
            "---\nid: manuscript.ID\ntype: manuscript_unit\nunit_type: chapter\norder: 1100\n"
            "include_in_manuscript: true\n---\n\n");
  // rfind with position 0 can only match at the start, so this checks a prefix and leaves the rest
  // of the file open.
  EXPECT_EQ(LibraryFixture::read(sea / "story.yml").rfind("schema_version: 1\nmanuscript_order: []\n", 0), 0u);
  EXPECT_NE(LibraryFixture::read(sea / "codex/style/dialogue-rules.md").find("severity: high"), std::string::npos);

  // the manifest lists the Markdown files; git integration is off since the repository came after it
  auto manifest = json::parse(LibraryFixture::read(sea / "vozododer.project.json"));
  ASSERT_TRUE(manifest.ok());
  // The same five Markdown files that the inspection counted.
  EXPECT_EQ((*manifest)["documents"].size(), 5u);
  EXPECT_EQ((*manifest)["settings"]["enableGitIntegration"], false);

  // the snapshot repository, as git sees it: managed, with an identity, ignoring the index
  EXPECT_EQ(git(sea, "config --local --get vozododer.snapshots.managed"), "true\n");
  // --local reads only this repository's configuration, so an identity in the global settings of
  // the machine cannot make the check pass.
  EXPECT_EQ(git(sea, "config --local --get user.name"), "Vozododer\n");
  const std::string ignore = LibraryFixture::read(sea / ".gitignore");
  EXPECT_EQ(ignore.rfind("# Vozododer snapshot ignores\n", 0), 0u);
  EXPECT_NE(ignore.find(".vozododer/*.sqlite\n"), std::string::npos);
  // check-ignore prints only the paths that are ignored. settings.json is asked about but missing
  // from the answer, so it can be part of a snapshot while the index and the log cannot.
  EXPECT_EQ(git(sea, "check-ignore .vozododer/index.sqlite .vozododer/logs/app.jsonl .vozododer/settings.json"),
            ".vozododer/index.sqlite\n.vozododer/logs/app.jsonl\n");
  // With -q, a HEAD that names no commit prints nothing: creating the book sets up the repository
  // but makes no first snapshot.
  EXPECT_EQ(git(sea, "rev-parse --verify -q HEAD"), "");

  // the index of the new book
  SQLite::Database db((sea / ".vozododer/index.sqlite").string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM files").getInt(), 5);
  // The act and the chapter; book.md is in files but is no manuscript unit.
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM manuscript_units").getInt(), 2);
  // The two style files, the only Markdown files below codex so far.
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM codex_entries").getInt(), 2);

  // the new book is in the library
  const json::Value library = LibraryFixture::ok("list_library_projects", "{}");
  ASSERT_EQ(library.size(), 1u);
  EXPECT_EQ(library[0]["path"], sea.string());
}

TEST(CreateBook, NormalisedValuesAndStructures) {
  LibraryFixture f;
  // Each row gives raw request fields and the values that must be stored. An unknown flavor such
  // as poetry becomes fiction for a fiction book, a missing one becomes nonfiction for a
  // nonfiction book, and an unknown structure such as poem becomes blank. A blank title is filled
  // in from the kind of book: a nonfiction book of fiction flavor is still called "Untitled
  // Nonfiction Book".
  const struct {
    const char* name;
    std::string fields;
    std::string title, flavor, book_type, structure;
    Strings manuscript;  // path:order
  } cases[] = {
      {"short story, blank title",
       R"("title": " ", "bookType": "fiction", "projectFlavor": "short_story", "structure": "short_story")",
       "Untitled Story",
       "short_story",
       "fiction",
       "short_story",
       {"manuscript/story-draft.md:1000"}},
      {"nonfiction book, fiction flavor",
       R"("title": "", "bookType": "nonfiction", "projectFlavor": "fiction", "structure": "nonfiction")",
       "Untitled Nonfiction Book",
       "fiction",
       "nonfiction",
       "nonfiction",
       {}},
      {"unknown flavor",
       R"("title": "", "bookType": "Fiction", "projectFlavor": "poetry", "structure": "novel")",
       "Untitled Novel",
       "fiction",
       "fiction",
       "novel",
       {"manuscript/act-1.md:1000", "manuscript/act-1/chapter-1.md:1100"}},
      {"worldbuilding",
       R"("title": "", "bookType": "fiction", "projectFlavor": "worldbuilding", "structure": "poem")",
       "Untitled Worldbuilding Project",
       "worldbuilding",
       "fiction",
       "blank",
       {}},
      {"nonfiction default flavor",
       R"("title": "Facts", "bookType": "nonfiction", "structure": "three_act")",
       "Facts",
       "nonfiction",
       "nonfiction",
       "three_act",
       {"manuscript/act-1.md:1000", "manuscript/act-1/chapter-1.md:1100", "manuscript/act-2.md:2000",
        "manuscript/act-2/chapter-1.md:2100", "manuscript/act-3.md:3000", "manuscript/act-3/chapter-1.md:3100"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each row needs a folder of its own, since creation is refused where a book.md already
    // exists.
    const fs::path book = f.library / ("book-" + std::to_string(++n));
    const json::Value r = LibraryFixture::ok("create_book_project", create_args(book, c.fields));
    auto settings = json::parse(LibraryFixture::read(book / ".vozododer/settings.json"));
    ASSERT_TRUE(settings.ok()) << c.name;
    EXPECT_EQ((*settings)["title"], c.title) << c.name;
    EXPECT_EQ((*settings)["projectFlavor"], c.flavor) << c.name;
    EXPECT_EQ((*settings)["bookType"], c.book_type) << c.name;
    EXPECT_EQ((*settings)["structure"], c.structure) << c.name;
    // request defaults: the audience and point of view fall back, an empty age group stays empty
    EXPECT_EQ((*settings)["audienceAgeGroup"], "") << c.name;
    EXPECT_EQ((*settings)["audienceSexGender"], "any") << c.name;
    EXPECT_EQ((*settings)["pointOfView"], "third_person") << c.name;
    const std::string md = LibraryFixture::read(book / "book.md");
    // The title as stored, default or given, has to appear both in the front matter and as the
    // heading.
    EXPECT_NE(md.find("\ntitle: \"" + c.title + "\"\n"), std::string::npos) << c.name;
    EXPECT_NE(md.find("\n# " + c.title + "\n"), std::string::npos) << c.name;
    // An empty age group keeps its line, with a blank after the colon, instead of being left out.
    EXPECT_NE(md.find("\naudience_age_group: \naudience_sex_gender: any\n"), std::string::npos) << c.name;
    // Rebuilds the path:order list from the files on disk, in the order createdFiles names them,
    // to compare it with the row.
    Strings units;
    for (const auto& p : r["createdFiles"]) {
      const std::string rel = p.get<std::string>();
      if (rel.rfind("manuscript/", 0) != 0) continue;
      const std::string text = LibraryFixture::read(book / rel);
      const auto at = text.find("\norder: ");
      // at is the newline before "order: ", and the searched text is 8 characters long, so the
      // number starts at at + 8. With at = 100 and order 1000 the digits fill 108 to 111, the next
      // newline is at 112, and the length is 112 - 100 - 8 = 4.
      units.push_back(rel + ":" + text.substr(at + 8, text.find('\n', at + 1) - at - 8));
      const bool act = text.find("unit_type: act\n") != std::string::npos;
      // Acts are not marked for inclusion in the manuscript; chapters and the story draft are.
      EXPECT_EQ(text.find("include_in_manuscript: true") != std::string::npos, !act) << rel;
      // Acts and the story draft carry a title, chapters do not.
      EXPECT_EQ(text.find("\ntitle: ") != std::string::npos, act || rel == "manuscript/story-draft.md") << rel;
      if (act) {
        EXPECT_NE(text.find("\n# Act "), std::string::npos) << rel;
      }
    }
    // For rows with an empty list this proves that no manuscript file was created.
    EXPECT_EQ(units, c.manuscript) << c.name;
  }
}

TEST(CreateBook, ExistingFolders) {
  LibraryFixture f;
  // a folder with the author's files: accepted, nothing of theirs replaced, their files listed
  const fs::path mine = f.library / "mine";
  // draft.md has a name no starter file uses, while story.yml and manuscript/act-1.md below take
  // the names of two starter files. The first tests that existing documents are listed, the other
  // two that they are kept.
  LibraryFixture::write(mine / "draft.md", "---\nid: draft.1\n---\nMy draft.\n");
  LibraryFixture::write(mine / "story.yml", "schema_version: 1\nmanuscript_order:\n  - draft.md\n");
  LibraryFixture::write(mine / "manuscript/act-1.md", "My own act.\n");
  const json::Value r = LibraryFixture::ok(
      "create_book_project", create_args(mine, R"("title": "Mine", "bookType": "fiction", "structure": "novel")"));
  EXPECT_EQ(LibraryFixture::read(mine / "story.yml"), "schema_version: 1\nmanuscript_order:\n  - draft.md\n");
  EXPECT_EQ(LibraryFixture::read(mine / "manuscript/act-1.md"), "My own act.\n");
  // The two kept files are missing from the list, but the chapter is still created below an act
  // file that belongs to the author.
  EXPECT_EQ(r["createdFiles"],
            json::Value(Strings{"book.md", ".vozododer/settings.json", "manuscript/act-1/chapter-1.md",
                                "codex/style/series-style-guide.md", "codex/style/dialogue-rules.md"}));
  const std::string log = LibraryFixture::read(mine / ".vozododer/logs/app.jsonl");
  // The files left alone are named in the log; the reply shows them only by their absence from
  // createdFiles.
  EXPECT_NE(log.find(R"("keptFiles":["manuscript/act-1.md","story.yml"])"), std::string::npos) << log;
  EXPECT_NE(LibraryFixture::read(mine / "vozododer.project.json").find("\"path\": \"draft.md\""), std::string::npos);

  // a second creation is refused once book.md exists, and changes nothing
  const std::string before = LibraryFixture::read(mine / "book.md");
  // book.md is what marks the folder as taken: the first creation went through with other files
  // present, and this one stops even though a blank structure asks for less.
  EXPECT_EQ(
      LibraryFixture::fails("create_book_project",
                            create_args(mine, R"("title": "Again", "bookType": "fiction", "structure": "blank")")),
      "Refusing to overwrite existing book.md: " + (mine / "book.md").string());
  EXPECT_EQ(LibraryFixture::read(mine / "book.md"), before);

  // a folder that already had a repository: it stays the user's, and the manifest says git is on
  const fs::path tracked = f.library / "tracked";
  fs::create_directories(tracked);
  // The repository has to exist before the book is created, since that is what turns git
  // integration on in the manifest.
  git(tracked, "init -q");
  LibraryFixture::ok("create_book_project",
                     create_args(tracked, R"("title": "T", "bookType": "fiction", "structure": "blank")"));
  // --get prints nothing for a key that is not set, so the empty text means the repository was not
  // marked as managed.
  EXPECT_EQ(git(tracked, "config --local --get vozododer.snapshots.managed"), "");
  EXPECT_NE(LibraryFixture::read(tracked / "vozododer.project.json").find("\"enableGitIntegration\": true"),
            std::string::npos);

  // when the manifest cannot be written, what came before it stays
  const fs::path blocked = f.library / "blocked";
  // A folder at the manifest's path makes writing the manifest fail, whatever rights the test runs
  // with. Error 21 is EISDIR on Linux.
  fs::create_directories(blocked / "vozododer.project.json");
  EXPECT_EQ(LibraryFixture::fails("create_book_project",
                                  create_args(blocked, R"("title": "B", "bookType": "fiction", "structure": "novel")")),
            "Is a directory (os error 21)");
  // These files are written before the manifest, and the failure does not remove them. A new
  // attempt in this folder would therefore meet an existing book.md.
  for (const char* p : {"book.md", "manuscript/act-1.md", "story.yml", ".vozododer/settings.json"})
    EXPECT_TRUE(fs::is_regular_file(blocked / p)) << p;
}

TEST(CreateBook, RequestErrors) {
  LibraryFixture f;
  const fs::path book = f.library / "never";
  // structure and bookType are required. pointOfView may be left out, as the rows of the test
  // above do, but an explicit null is not the same as leaving it out and is refused. A book number
  // has to be a string, even when it is all digits.
  const struct {
    std::string fields;
    std::string error_part;
  } cases[] = {
      {R"("title": "T", "bookType": "fiction")", "missing field `structure`"},
      {R"("title": "T", "structure": "novel")", "missing field `bookType`"},
      {R"("title": "T", "bookType": "fiction", "structure": "novel", "bookNumber": 3)",
       "invalid type: integer `3`, expected a string"},
      {R"("title": "T", "bookType": "fiction", "structure": "novel", "pointOfView": null)",
       "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    const std::string e = LibraryFixture::fails("create_book_project", create_args(book, c.fields));
    // Only a part of the message is compared, so text around it may differ.
    EXPECT_NE(e.find(c.error_part), std::string::npos) << c.fields << " gave " << e;
  }
  // A request that cannot be read fails before the project folder is made.
  EXPECT_FALSE(fs::exists(book));
}

TEST(CreateSeries, ExactFilesAndListing) {
  LibraryFixture f;
  const fs::path saga = f.library / "saga";
  const json::Value r =
      LibraryFixture::ok("create_series_project",
                         R"({"request": {"title": "  The \"Long\" Saga ", "seriesType": "fiction", "projectPath": )" +
                             LibraryFixture::q(saga) + "}}");
  EXPECT_EQ(r["projectPath"], saga.string());
  EXPECT_EQ(r["createdFiles"],
            json::Value(Strings{"series.md", ".vozododer/settings.json", "codex/style/series-style-guide.md",
                                "codex/style/dialogue-rules.md", "story.yml"}));
  // Differs from a book's folders in having books but neither manuscript nor notes. The order is
  // compared here too.
  const Strings folders = {".vozododer",
                           ".vozododer/snapshots",
                           ".vozododer/trash",
                           ".vozododer/logs",
                           "assets",
                           "exports",
                           "books",
                           "codex",
                           "codex/characters",
                           "codex/locations",
                           "codex/organizations",
                           "codex/items",
                           "codex/concepts",
                           "codex/events",
                           "codex/style"};
  EXPECT_EQ(r["createdFolders"], json::Value(folders));
  EXPECT_EQ(stable(LibraryFixture::read(saga / "series.md")),
            "---\nid: series.ID\ntype: series\ntitle: \"The \\\"Long\\\" Saga\"\nseries_type: fiction\n"
            "created_at: unix:NOW\n---\n\n# The \"Long\" Saga\n\n## Overview\n\nWrite the series premise, scope, "
            "reading order, shared promises, and continuity goals here.\n\n");
  EXPECT_EQ(LibraryFixture::read(saga / ".vozododer/settings.json"),
            R"({"app":"vozododer","projectKind":"series","seriesType":"fiction","title":"The \"Long\" Saga"})"
            "\n");
  // A series gets no snapshot repository and no index, unlike a book.
  for (const char* absent : {"manuscript", "notes", ".git", ".vozododer/index.sqlite"})
    EXPECT_FALSE(fs::exists(saga / absent)) << absent;
  auto manifest = json::parse(LibraryFixture::read(saga / "vozododer.project.json"));
  ASSERT_TRUE(manifest.ok());
  // The manifest is titled after the folder, not after the title in the request, which is stored
  // in series.md and the settings.
  EXPECT_EQ((*manifest)["title"], "saga");

  const json::Value library = LibraryFixture::ok("list_library_projects", "{}");
  ASSERT_EQ(library.size(), 1u);
  EXPECT_EQ(library[0]["kind"], "series");
  // A series without books gives an empty array, while a missing cover is null.
  EXPECT_EQ(library[0]["books"], json::Value::array());
  EXPECT_EQ(library[0]["coverImagePath"], nullptr);

  EXPECT_EQ(LibraryFixture::fails("create_series_project",
                                  R"({"request": {"title": "Again", "projectPath": )" + LibraryFixture::q(saga) + "}}"),
            "Refusing to overwrite existing series.md: " + (saga / "series.md").string());
}

TEST(CreateSeries, TypesAndRefusals) {
  LibraryFixture f;
  // type_field is a piece of JSON with its own leading comma, or nothing to leave the field out.
  // Types are matched by exact spelling, so "Fiction" is stored as mixed, just like a missing
  // type.
  const struct {
    const char* type_field;
    const char* stored;
  } types[] = {
      {"", "mixed"}, {R"(, "seriesType": "Fiction")", "mixed"}, {R"(, "seriesType": "nonfiction")", "nonfiction"}};
  int n = 0;
  for (const auto& t : types) {
    const fs::path s = f.library / ("s" + std::to_string(++n));
    LibraryFixture::ok("create_series_project", R"({"request": {"title": "S")" + std::string(t.type_field) +
                                                    R"(, "projectPath": )" + LibraryFixture::q(s) + "}}");
    // The newlines on both sides make the whole line match, so a longer value that only starts
    // with the expected type would not pass.
    EXPECT_NE(LibraryFixture::read(s / "series.md").find(std::string("\nseries_type: ") + t.stored + "\n"),
              std::string::npos)
        << t.type_field;
  }
  // a blank title is refused before the path is even looked at
  EXPECT_EQ(LibraryFixture::fails("create_series_project",
                                  R"({"request": {"title": " \t", "projectPath": "/proc/nowhere/x"}})"),
            "Series title is required.");
  // A missing seriesType falls back to mixed, but an explicit null is an error.
  EXPECT_NE(LibraryFixture::fails("create_series_project",
                                  R"({"request": {"seriesType": null, "title": "S", "projectPath": "/x"}})")
                .find("invalid type: null, expected a string"),
            std::string::npos);
}

}  // namespace
}  // namespace voz::library::test
