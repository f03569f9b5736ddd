// The library and shelf listings and shelving, through the command table.
#include <gtest/gtest.h>

#include "tests/library/fixture.hpp"

namespace voz::library::test {
namespace {

using Strings = std::vector<std::string>;

// The call names no fixture, so a test must construct its LibraryFixture first and keep it alive.
// With the default "{}" no parentPath is sent, and the command picks its default folder.
json::Value list(const std::string& command, const std::string& args = "{}") {
  return LibraryFixture::ok(command, args);
}

TEST(LibraryListing, EmptyMissingAndChosenFolders) {
  LibraryFixture f;
  EXPECT_EQ(list("list_library_projects"), json::Value::array());
  EXPECT_EQ(list("list_shelf_projects"), json::Value::array());
  // A library folder that does not exist has to answer like an empty one: an empty array for both
  // listings, not an error.
  fs::remove_all(f.library);
  EXPECT_EQ(list("list_library_projects"), json::Value::array());
  EXPECT_EQ(list("list_shelf_projects", R"({"parentPath": null})"), json::Value::array());

  // blanks and null mean the default folder; "~/Books" is the home folder's Books
  f.book(f.library / "sea", "Sea");
  // This book lies outside the default library, so a wrongly chosen folder shows up as the wrong
  // title: the default calls must give only Sea, the "~/Books" call only Moon.
  f.book(f.home.root / "Books" / "moon", "Moon");
  for (const char* args : {R"({"parentPath": "  "})", R"({"parentPath": null})", "{}"})
    EXPECT_EQ(LibraryFixture::titles(list("list_library_projects", args)), Strings{"Sea"}) << args;
  EXPECT_EQ(LibraryFixture::titles(list("list_library_projects", R"({"parentPath": "~/Books"})")), Strings{"Moon"});
}

TEST(LibraryListing, XdgDocumentsFolderIsTheDefaultLibrary) {
  LibraryFixture f;
  // The comment line and the XDG_DESKTOP_DIR entry come first so that the reader has to skip both
  // before it finds the documents entry and expands $HOME in it.
  LibraryFixture::write(f.home.root / ".config/user-dirs.dirs",
                        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  f.book(f.home.root / "Dokumente/Vozododer/sea", "Sea");
  // A decoy in the ~/Documents library: it must stay out of the listing while the Dokumente entry
  // applies, and it is what the fallback finds further down.
  f.book(f.library / "moon", "Moon");
  EXPECT_EQ(LibraryFixture::titles(list("list_library_projects")), Strings{"Sea"});
  // a Documents entry that names the home folder itself falls back to ~/Documents
  LibraryFixture::write(f.home.root / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
  // The same process now gives another answer, so the user-dirs file has to be read again for each
  // listing; caching the first result would still return Sea.
  EXPECT_EQ(LibraryFixture::titles(list("list_library_projects")), Strings{"Moon"});
}

TEST(LibraryListing, EntriesAndTheirOrder) {
  LibraryFixture f;
  f.book(f.library / "b", "beta");
  f.book(f.library / "a2", "alpha two");
  f.book(f.library / "a", "Alpha");
  f.book(f.library / "same-1", "Twin");
  f.book(f.library / "same-2", "Twin");
  // With neither front matter nor a heading the title comes out as "book", the file's stem, while
  // the path-like title below is rejected in favour of the folder name, "pathlike".
  LibraryFixture::write(f.library / "plain/book.md", "Just text, no heading.\n");
  LibraryFixture::write(f.library / "pathlike/book.md", "---\ntitle: /Users/me/book\n---\n");
  // This file and the empty folder below must add no entry: the expected list has eight titles,
  // one for each folder or link that holds a book.md.
  LibraryFixture::write(f.library / "notes.md", "a file, not a project\n");
  fs::create_directories(f.library / "empty-folder");
  // The link dangles until the next line creates its target; the order does not matter, as the
  // listing runs after both.
  fs::create_symlink(f.home.root / "elsewhere", f.library / "linked");
  f.book(f.home.root / "elsewhere", "Linked");

  const json::Value projects = list("list_library_projects");
  // The order ignores case. A plain byte comparison would put "Linked" and "Twin" before "alpha
  // two", because capitals sort before small letters.
  EXPECT_EQ(LibraryFixture::titles(projects),
            (Strings{"Alpha", "alpha two", "beta", "book", "Linked", "pathlike", "Twin", "Twin"}));
  EXPECT_EQ(projects[6]["path"], (f.library / "same-1").string());  // equal titles keep the walk order
  EXPECT_EQ(projects[7]["path"], (f.library / "same-2").string());
  // the path as reached through the library folder, not the link's target
  EXPECT_EQ(projects[4]["path"], (f.library / "linked").string());
  // The whole entry is compared, so a field added to, renamed in or dropped from the answer fails
  // here. The path is filled in afterwards because it depends on the fixture's folder.
  json::Value expected = json::parse(R"({"title": "Alpha", "path": "", "kind": "book", "coverImagePath": null,
                                         "shelved": false, "books": []})")
                             .value();
  expected["path"] = (f.library / "a").string();
  EXPECT_EQ(projects[0], expected);
}

TEST(LibraryListing, SeriesAndShelf) {
  LibraryFixture f;
  const fs::path saga = f.series(f.library / "saga", "Saga");
  f.book(saga / "books/two", "Second");
  f.book(saga / "books/one", "First");
  f.book(saga / "books/gone", "Set Aside");
  LibraryFixture::shelve(saga / "books/gone");
  // A series inside a series' books folder is neither one of Saga's books nor an entry of its own
  // at the top level.
  f.series(saga / "books/nested-series", "Not Listed Here");
  f.book(f.library / "loose", "Loose");
  LibraryFixture::shelve(f.library / "loose");
  // a series carrying a marker leaves the library with its books; its shelved books stay on the shelf
  const fs::path hidden = f.series(f.library / "hidden", "Hidden Series");
  // This book has no marker of its own, so once its series is shelved it appears in neither
  // listing; the shelf expected below names only Deep Shelved from this series.
  f.book(hidden / "books/x", "Hidden Book");
  LibraryFixture::shelve(hidden);
  f.book(hidden / "books/deep", "Deep Shelved");
  LibraryFixture::shelve(hidden / "books/deep");
  // a folder with both overview files: a series in the library, a book on the shelf
  const fs::path both = f.series(f.library / "both", "Both");
  f.book(both, "Both As Book");
  LibraryFixture::shelve(both);

  const json::Value library = list("list_library_projects");
  ASSERT_EQ(LibraryFixture::titles(library), Strings{"Saga"});
  EXPECT_EQ(library[0]["kind"], "series");
  EXPECT_EQ(library[0]["coverImagePath"], nullptr);
  EXPECT_EQ(LibraryFixture::titles(library[0]["books"]), (Strings{"First", "Second"}));
  EXPECT_EQ(library[0]["books"][0]["path"], (saga / "books/one").string());
  EXPECT_EQ(library[0]["books"][0]["books"], json::Value::array());

  const json::Value shelf = list("list_shelf_projects");
  // The shelf is one flat list sorted by title, mixing books directly in the library with those
  // found inside series.
  EXPECT_EQ(LibraryFixture::titles(shelf), (Strings{"Both As Book", "Deep Shelved", "Loose", "Set Aside"}));
  for (const auto& p : shelf) {
    EXPECT_EQ(p["kind"], "book");
    EXPECT_EQ(p["shelved"], true);
  }
}

TEST(LibraryListing, ALinkBackIntoTheSeriesEndsTheShelfWalk) {
  LibraryFixture f;
  const fs::path saga = f.series(f.library / "saga", "Saga");
  f.book(saga / "books/away", "Away");
  LibraryFixture::shelve(saga / "books/away");
  // The loop leads back to saga, so books/loop/books/away is the same book again, and so on
  // without end. The shelf must give Away once, not once per round.
  fs::create_symlink(saga, saga / "books/loop");
  EXPECT_EQ(LibraryFixture::titles(list("list_shelf_projects")), Strings{"Away"});
  const json::Value library = list("list_library_projects");
  ASSERT_EQ(LibraryFixture::titles(library), Strings{"Saga"});
  // Away is shelved and the loop resolves to a series, so no book is left; the series itself is
  // still listed, with an empty array.
  EXPECT_EQ(library[0]["books"], json::Value::array());
}

TEST(LibraryListing, OneBadBookDoesNotBreakTheListing) {
  LibraryFixture f;
  LibraryFixture::write(f.library / "a/book.md",
                        "---\ntitle: Escaping Cover\n---\n\n#### Front Cover\n![c](../b/cover.png)\n");
  // The cover file really exists, so the null expected for Escaping Cover comes from its place
  // outside the book, not from a missing file.
  LibraryFixture::write(f.library / "b/cover.png", "png");
  f.book(f.library / "b", "Neighbour");
  // The byte E9 opens a multi-byte UTF-8 sequence that the newline breaks off. The book stays in
  // the listing, with the folder name "c" as its title.
  LibraryFixture::write(f.library / "c/book.md", std::string("---\ntitle: Caf\xe9\n---\n"));  // not UTF-8
  LibraryFixture::write(f.library / "d/book.md",
                        "---\ntitle: Covered\n---\n\n#### Front Cover\n![[images/front.png|Front]]\n");
  LibraryFixture::write(f.library / "d/images/front.png", "png");

  const json::Value projects = list("list_library_projects");
  ASSERT_EQ(LibraryFixture::titles(projects), (Strings{"c", "Covered", "Escaping Cover", "Neighbour"}));
  EXPECT_EQ(projects[0]["coverImagePath"], nullptr);
  // The embed form is resolved against the book folder, and the part after the bar, "Front", is
  // not taken as part of the path.
  EXPECT_EQ(projects[1]["coverImagePath"], (f.library / "d/images/front.png").string());
  EXPECT_EQ(projects[2]["coverImagePath"], nullptr);
}

TEST(LibraryListing, CoverInsideTheCanonicalBookFolder) {
  LibraryFixture f;
  // The library reached through a link: a cover still lies inside its book once both are
  // canonical, and its canonical path is answered.
  const fs::path real = f.home.root / "real";
  fs::create_directories(real);
  fs::create_symlink(real, f.home.root / "lib");
  const std::string with_cover = "\n\n#### Front Cover\n![c](cover.png)\n";
  LibraryFixture::write(real / "moon/book.md", "---\ntitle: Moon\n---" + with_cover);
  LibraryFixture::write(real / "moon/cover.png", "png");
  // a link to a sibling folder whose name merely starts like the book's is outside the book
  LibraryFixture::write(real / "sea/book.md", "---\ntitle: Sea\n---" + with_cover);
  LibraryFixture::write(real / "sea-2/cover.png", "png");
  // As plain text, ".../sea-2/cover.png" starts with ".../sea", so a string prefix test would
  // accept it. The check has to compare whole path components.
  fs::create_symlink(real / "sea-2/cover.png", real / "sea/cover.png");

  const json::Value projects = list("list_library_projects", R"({"parentPath": "~/lib"})");
  ASSERT_EQ(LibraryFixture::titles(projects), (Strings{"Moon", "Sea"}));
  // The cover is given by its canonical path, under real, while the project path keeps the link,
  // under lib. The comparison holds only if the fixture's home path is itself canonical.
  EXPECT_EQ(projects[0]["coverImagePath"], (real / "moon/cover.png").string());
  EXPECT_EQ(projects[0]["path"], (f.home.root / "lib/moon").string());
  EXPECT_EQ(projects[1]["coverImagePath"], nullptr);
}

TEST(Shelving, SetAndClearTheMarker) {
  LibraryFixture f;
  const fs::path sea = f.book(f.library / "sea", "Sea");
  // The JSON is left open here on purpose: each call appends its own "shelved" value and the two
  // closing braces.
  const std::string req = R"({"request": {"projectPath": )" + LibraryFixture::q(sea);

  // unshelving a book that is not shelved changes nothing
  json::Value r = LibraryFixture::ok("set_shelf_project", req + R"(, "shelved": false}})");
  EXPECT_EQ(r["project"]["shelved"], false);
  EXPECT_FALSE(fs::exists(sea / ".vozododer/shelf.json"));

  r = LibraryFixture::ok("set_shelf_project", req + R"(, "shelved": true}})");
  EXPECT_EQ(r["project"]["shelved"], true);
  EXPECT_EQ(r["project"]["title"], "Sea");
  const std::string marker = LibraryFixture::read(sea / ".vozododer/shelf.json");
  auto parsed = json::parse(marker);
  ASSERT_TRUE(parsed.ok()) << marker;
  const std::string stamp = (*parsed)["shelvedAt"].get<std::string>();
  // This pins the exact bytes: one key, two-space indent and a final newline. The stamp varies by
  // run, so it is taken from the parsed file.
  EXPECT_EQ(marker, "{\n  \"shelvedAt\": \"" + stamp + "\"\n}\n");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; a
  // stamp without "unix:" in front gives npos.
  EXPECT_EQ(stamp.rfind("unix:", 0), 0u);
  EXPECT_EQ(list("list_library_projects"), json::Value::array());
  EXPECT_EQ(LibraryFixture::titles(list("list_shelf_projects")), Strings{"Sea"});

  r = LibraryFixture::ok("set_shelf_project", req + R"(, "shelved": false}})");
  EXPECT_EQ(r["project"]["shelved"], false);
  EXPECT_FALSE(fs::exists(sea / ".vozododer/shelf.json"));
  EXPECT_EQ(LibraryFixture::titles(list("list_library_projects")), Strings{"Sea"});
}

TEST(Shelving, Refusals) {
  LibraryFixture f;
  const fs::path saga = f.series(f.library / "saga", "Saga");
  const fs::path sea = f.book(f.library / "sea", "Sea");
  EXPECT_EQ(LibraryFixture::fails("set_shelf_project", R"({"request": {"projectPath": )" + LibraryFixture::q(saga) +
                                                           R"(, "shelved": true}})"),
            "Not a book project: " + saga.string());
  // The refusal has to come before anything is written: not even the metadata folder may be left
  // behind in the series.
  EXPECT_FALSE(fs::exists(saga / ".vozododer"));
  EXPECT_EQ(LibraryFixture::fails("set_shelf_project", R"({"request": {"projectPath": "/no/such", "shelved": true}})"),
            "Project path is not a directory: /no/such");
  // The string "true" is not converted to a boolean. Only part of the message is checked, so the
  // wording around it may change.
  const std::string typed = LibraryFixture::fails(
      "set_shelf_project", R"({"request": {"projectPath": )" + LibraryFixture::q(sea) + R"(, "shelved": "true"}})");
  EXPECT_NE(typed.find("expected a boolean"), std::string::npos) << typed;
  // the metadata folder linked out of the book: the marker is not written there
  fs::create_directories(f.home.root / "outside");
  // The target exists, so a write through the link would succeed and leave shelf.json outside the
  // book; the last check looks for exactly that file.
  fs::create_symlink(f.home.root / "outside", sea / ".vozododer");
  EXPECT_EQ(LibraryFixture::fails("set_shelf_project", R"({"request": {"projectPath": )" + LibraryFixture::q(sea) +
                                                           R"(, "shelved": true}})"),
            ".vozododer must stay inside the project.");
  EXPECT_FALSE(fs::exists(f.home.root / "outside/shelf.json"));
}

}  // namespace
}  // namespace voz::library::test
