// Opening, validating, renaming and moving projects, through the command table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "project/manifest.hpp"
#include "tests/library/fixture.hpp"
#include "tests/support/test_paths.hpp"

namespace voz::library::test {
namespace {

using Strings = std::vector<std::string>;

// Keeps the report's order and its repeated codes, so comparing the result also checks the order
// of the findings.
std::vector<std::string> codes(const json::Value& report) {
  std::vector<std::string> out;
  for (const auto& i : report["issues"]) out.push_back(i["code"].get<std::string>());
  return out;
}

// Builds the manifest from the files now on disk and stores it, replacing one already there. The
// ASSERT macros need a void function and leave just this helper, so after a failure the calling
// test still goes on.
void write_manifest(const fs::path& root) {
  auto m = project::manifest_from_current_files(root);
  ASSERT_TRUE(m.ok()) << m.error();
  ASSERT_TRUE(project::write_project_manifest(root, *m).ok());
}

// The commands that open, inspect and validate take projectPath at the top level, whereas renaming
// and moving wrap their fields in "request".
std::string path_arg(const fs::path& p) { return R"({"projectPath": )" + LibraryFixture::q(p) + "}"; }

TEST(OpenProject, PreparesTheFolderAndReportsHealth) {
  LibraryFixture f;
  const fs::path sea = f.book(f.library / "sea", "Sea");
  const json::Value report = LibraryFixture::ok("open_vozododer_project", path_arg(sea));
  EXPECT_EQ(report["projectPath"], sea.string());
  for (const char* d : {".vozododer/snapshots", ".vozododer/trash", ".vozododer/logs", "research/attachments"})
    EXPECT_TRUE(fs::is_directory(sea / d)) << d;
  // no manifest is written by opening; the report names what is missing
  EXPECT_FALSE(fs::exists(sea / "vozododer.project.json"));
  EXPECT_EQ(codes(report),
            (Strings{"MANIFEST_MISSING_VOZODODER_SHAPED_PROJECT", "DOCUMENT_ID_MISSING", "INDEX_MISSING"}));
  EXPECT_EQ(report["issues"][0]["message"], "This looks like a Vozododer project, but the manifest is missing.");

  // The JSON is cut off after a comma. A manifest that cannot be parsed makes the opening fail,
  // unlike a missing one, which is a finding in the report.
  LibraryFixture::write(sea / "vozododer.project.json", "{\"schemaVersion\": 1,");
  const std::string error = LibraryFixture::fails("open_vozododer_project", path_arg(sea));
  // rfind with position 0 tests for a prefix. What follows it is the parser's own message, which
  // is not fixed here.
  EXPECT_EQ(error.rfind("Could not parse vozododer.project.json: ", 0), 0u) << error;
  EXPECT_EQ(LibraryFixture::fails("open_vozododer_project", R"({"projectPath": "/no/such/book"})"),
            "Project path is not a directory: /no/such/book");
}

// A save killed between writing its temporary file and renaming it leaves the file behind; the
// book's next opening removes every such file that no running writer holds.
TEST(OpenProject, RemovesTemporariesOfAKilledWriter) {
  LibraryFixture f;
  const fs::path sea = f.book(f.library / "sea", "Sea");
  // One file in the book's top folder, one in a chapter folder and one in the trash, so the
  // cleanup has to search deeply and inside .vozododer too. The names share one form: ".voz-",
  // twelve hexadecimal digits, ".tmp".
  const std::vector<fs::path> stale = {sea / ".voz-0123456789ab.tmp", sea / "manuscript/act-1/.voz-00000000000a.tmp",
                                       sea / ".vozododer/trash/x/.voz-fedcba987654.tmp"};
  // The test creates these files itself, so their times must be set back for them to look like
  // leftovers of an earlier process.
  const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(1);  // before this process
  for (const fs::path& p : stale) fs::last_write_time(LibraryFixture::write(p, "half a chapter"), earlier);
  // Its name and age match the stale files, so the lock taken below is the one thing that can keep
  // it.
  const fs::path held = LibraryFixture::write(sea / "manuscript/.voz-111111111111.tmp", "being written");
  // As old as the others and not locked, but "draft" is not twelve hexadecimal digits, so the name
  // alone must protect it.
  const fs::path kept = LibraryFixture::write(sea / "manuscript/.voz-draft.tmp", "not ours");
  fs::last_write_time(held, earlier);
  fs::last_write_time(kept, earlier);
  const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // A flock lock belongs to the opened file, not to the process, so it also blocks a second open
  // of the same file made by the command in this process. It must stay held until the command has
  // returned; closing the descriptor releases it.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  LibraryFixture::ok("open_vozododer_project", path_arg(sea));
  ::close(holder);
  for (const fs::path& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(kept));
}

TEST(OpenProject, RemovesGeneratedStoryStateOnlyInABook) {
  LibraryFixture f;
  // Lays out the same generated files in a book and in a plain folder, so a different outcome can
  // only come from the folder being a book or not.
  auto lay_out_state = [](const fs::path& root) {
    LibraryFixture::write(root / "state/chapters/ch1.md", "generated");
    LibraryFixture::write(root / "state/characters/ann.md", "generated");
    LibraryFixture::write(root / "state/README.md", "generated");
    LibraryFixture::write(root / "timeline/events.yml", "generated");
  };
  const fs::path sea = f.book(f.library / "sea", "Sea");
  lay_out_state(sea);
  LibraryFixture::write(sea / "state/keep.md", "the author's");
  LibraryFixture::ok("open_vozododer_project", path_arg(sea));
  EXPECT_FALSE(fs::exists(sea / "state/chapters"));
  EXPECT_FALSE(fs::exists(sea / "state/characters"));
  EXPECT_FALSE(fs::exists(sea / "state/README.md"));
  EXPECT_EQ(LibraryFixture::read(sea / "state/keep.md"), "the author's");  // state/ stays while it holds more
  EXPECT_FALSE(fs::exists(sea / "timeline"));                              // emptied, so removed

  // a folder that is not a book keeps everything
  const fs::path plain = f.library / "plain";
  lay_out_state(plain);
  LibraryFixture::ok("open_vozododer_project", path_arg(plain));
  // Inspecting the folder must leave these files alone as well, so the check below covers both
  // commands.
  LibraryFixture::ok("inspect_project", path_arg(plain));
  for (const char* p : {"state/chapters/ch1.md", "state/characters/ann.md", "state/README.md", "timeline/events.yml"})
    EXPECT_EQ(LibraryFixture::read(plain / p), "generated") << p;

  // a state folder linked out of the book is not followed
  const fs::path moon = f.book(f.library / "moon", "Moon");
  LibraryFixture::write(f.home.root / "elsewhere/chapters/x.md", "not the book's");
  // Through this link, elsewhere/chapters looks like the book's state/chapters, which is removed
  // in a real state folder. Following it would delete files outside the book.
  fs::create_symlink(f.home.root / "elsewhere", moon / "state");
  LibraryFixture::ok("open_vozododer_project", path_arg(moon));
  EXPECT_EQ(LibraryFixture::read(f.home.root / "elsewhere/chapters/x.md"), "not the book's");
}

TEST(ValidateBook, Refusals) {
  LibraryFixture f;
  // A series folder has no book.md of its own, which leads to the first refusal.
  const fs::path saga = f.series(f.library / "saga", "Saga");
  const fs::path sea = f.book(f.library / "sea", "Sea");
  EXPECT_EQ(LibraryFixture::fails("validate_vozododer_book_project", path_arg(saga)),
            "Choose a Vozododer book folder containing book.md.");
  // Validation demands a manifest, although the same kind of folder can be opened without one.
  EXPECT_EQ(LibraryFixture::fails("validate_vozododer_book_project", path_arg(sea)),
            "This folder is not a Vozododer book. Choose a book folder created by Vozododer.");
  // An empty array is valid JSON but not a manifest, and it is reported with the same prefix as
  // broken JSON.
  LibraryFixture::write(sea / "vozododer.project.json", "[]");
  EXPECT_EQ(LibraryFixture::fails("validate_vozododer_book_project", path_arg(sea))
                .rfind("Could not parse vozododer.project.json: ", 0),
            0u);
  // Replaces the "[]" with a real manifest, after which the same folder passes.
  write_manifest(sea);
  const json::Value book = LibraryFixture::ok("validate_vozododer_book_project", path_arg(sea));
  EXPECT_EQ(book["title"], "Sea");
  EXPECT_EQ(book["kind"], "book");
  EXPECT_EQ(book["path"], sea.string());
}

TEST(RenameProject, BooksAndSeries) {
  LibraryFixture f;
  // q turns the title into a JSON string, so the line break and the tab in the titles below reach
  // the command intact.
  auto rename = [](const fs::path& p, const std::string& title) {
    return R"({"request": {"projectPath": )" + LibraryFixture::q(p) + R"(, "title": )" + LibraryFixture::q(title) +
           "}}";
  };
  const fs::path bare = f.library / "bare";
  // With neither front matter nor a heading, the file shows that renaming adds both and keeps the
  // text after them.
  LibraryFixture::write(bare / "book.md", "Some opening words.\n");
  // The outer blanks are trimmed and the line break inside becomes a space, giving "A New Dawn".
  json::Value r = LibraryFixture::ok("rename_library_project", rename(bare, "  A New\nDawn "));
  EXPECT_EQ(r["project"]["title"], "A New Dawn");  // one line, as stored
  EXPECT_EQ(LibraryFixture::read(bare / "book.md"),
            "---\ntitle: \"A New Dawn\"\n---\n\n# A New Dawn\n\nSome opening words.\n");

  const fs::path both = f.series(f.library / "both", "Series Title");
  // The same folder now holds both series.md and book.md. It counts as a book, so the rename must
  // leave series.md as it was.
  f.book(both, "Book Title");
  r = LibraryFixture::ok("rename_library_project", rename(both, "Renamed"));
  EXPECT_EQ(r["project"]["kind"], "book");
  EXPECT_EQ(LibraryFixture::read(both / "series.md"), "---\ntitle: Series Title\n---\n");

  const fs::path saga = f.series(f.library / "saga", "Saga");
  f.book(saga / "books/one", "One");
  r = LibraryFixture::ok("rename_library_project", rename(saga, "Saga Anew"));
  EXPECT_EQ(r["project"]["kind"], "series");
  EXPECT_EQ(r["project"]["title"], "Saga Anew");
  // Renaming the series does not change the titles of the books in it.
  EXPECT_EQ(LibraryFixture::titles(r["project"]["books"]), Strings{"One"});
  // The title in the front matter is replaced, and a heading is added because series.md had none.
  EXPECT_EQ(LibraryFixture::read(saga / "series.md"), "---\ntitle: \"Saga Anew\"\n---\n\n# Saga Anew\n\n");

  EXPECT_EQ(LibraryFixture::fails("rename_library_project", rename(saga, " \t ")), "Title is required.");
  // The folder exists but has neither book.md nor series.md, so there is nothing to rename.
  fs::create_directories(f.library / "nothing");
  EXPECT_EQ(LibraryFixture::fails("rename_library_project", rename(f.library / "nothing", "X")),
            "Not a Vozododer book or series project: " + (f.library / "nothing").string());
  // the folder's name, the manifest and the settings are not touched
  EXPECT_TRUE(fs::is_directory(saga));
}

TEST(MoveBook, IntoAndOutOfSeries) {
  LibraryFixture f;
  // series_json is pasted in right after the book path, so it must bring its own leading comma. An
  // empty string leaves the field out altogether.
  auto move = [](const fs::path& book, const std::string& series_json) {
    return R"({"request": {"bookPath": )" + LibraryFixture::q(book) + series_json + "}}";
  };
  const fs::path saga = f.series(f.library / "saga", "Saga");
  // Occupies the folder name "harbor" in the series. The clash is about folder names, since the
  // two titles differ, and it sends the moved book to harbor-2.
  f.book(saga / "books/harbor", "Old Harbor");
  const fs::path harbor = f.book(f.home.root / "elsewhere/harbor", "Harbor");
  // Its arrival with the book shows that the hidden .vozododer folder moves too.
  LibraryFixture::write(harbor / ".vozododer/settings.json", "{}\n");

  json::Value r =
      LibraryFixture::ok("move_book_project", move(harbor, R"(, "seriesPath": )" + LibraryFixture::q(saga)));
  EXPECT_EQ(r["book"]["path"], (saga / "books/harbor-2").string());
  EXPECT_EQ(r["book"]["title"], "Harbor");
  EXPECT_FALSE(fs::exists(harbor));
  EXPECT_EQ(LibraryFixture::read(saga / "books/harbor-2/.vozododer/settings.json"), "{}\n");

  // already in that series: nothing moves
  r = LibraryFixture::ok("move_book_project",
                         move(saga / "books/harbor-2", R"(, "seriesPath": )" + LibraryFixture::q(saga)));
  // The path stays harbor-2. Treating this as a new move could clash with the book's own folder
  // and give it another number.
  EXPECT_EQ(r["book"]["path"], (saga / "books/harbor-2").string());

  // no series, a null one or a blank one: out to the default library folder
  for (const std::string& series :
       {std::string(), std::string(R"(, "seriesPath": null)"), std::string(R"(, "seriesPath": "  ")")}) {
    // The last round moved the book away, so a new one is made for each form of the field.
    const fs::path from = f.book(f.home.root / "other-library/tide", "Tide");
    r = LibraryFixture::ok("move_book_project", move(from, series));
    EXPECT_EQ(r["book"]["path"], (f.library / "tide").string()) << series;
    // Frees the name for the next round, which expects the plain "tide" again and not a numbered
    // one.
    fs::remove_all(f.library / "tide");
  }

  const fs::path not_series = f.book(f.library / "plain", "Plain Book");
  EXPECT_EQ(LibraryFixture::fails("move_book_project",
                                  move(saga / "books/harbor", R"(, "seriesPath": )" + LibraryFixture::q(not_series))),
            "Not a series project: " + not_series.string());
  // A series cannot be moved as a book. The series field is left out here, so the error concerns
  // the book path.
  EXPECT_EQ(LibraryFixture::fails("move_book_project", move(saga, "")), "Not a book project: " + saga.string());
  // The request has projectPath where bookPath is needed. The error must name the absent field;
  // the text around it is left open.
  const std::string missing = LibraryFixture::fails("move_book_project", R"({"request": {"projectPath": "/x"}})");
  EXPECT_NE(missing.find("missing field `bookPath`"), std::string::npos) << missing;
}

TEST(SampleProject, PathInsideTheSourceTree) {
  const json::Value path = LibraryFixture::ok("default_sample_project_path", "{}");
  // The expected path is built from the source folder fixed at compile time, so the test does not
  // depend on the directory it runs from.
  EXPECT_EQ(path, (fs::path(VOZ_SOURCE_DIR) / "examples/sample-book").string());
  // the sample is a valid book (validating it only reads)
  const json::Value book =
      LibraryFixture::ok("validate_vozododer_book_project", R"({"projectPath": )" + json::to_compact(path) + "}");
  EXPECT_EQ(book["title"], "The Lighthouse Keeper");
}

}  // namespace
}  // namespace voz::library::test
