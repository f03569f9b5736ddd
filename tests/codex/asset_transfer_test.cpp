// The asset commands through the command table with real files: the three imports, deletion
// with the prompt sidecar, and the copies to the Desktop and Downloads folders.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/codex/fixture.hpp"

namespace voz::ctest {
namespace {

// A file outside the book, as the file chooser would give it.
std::string source_file(const Book& book, const std::string& name, const std::string& bytes = "picture bytes") {
  const fs::path p = book.home.root / "picked" / name;
  fs::create_directories(p.parent_path());
  // Writing the same name again replaces the earlier file; binary mode keeps the bytes as given.
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

std::string relative_of(const testing::CallResult& r) {
  // EXPECT records a failed call and "" comes back, so the caller's comparison fails as well
  // instead of reading a member of an error text.
  EXPECT_TRUE(r.ok) << r.payload;
  return r.ok ? r.value()["relativePath"].get<std::string>() : "";
}

TEST(ImportCharacterAsset, SluggedNameInTheCharactersFolderAndFreeNames) {
  Book book;
  const std::string src = source_file(book, "Portrait of Mara.JPG", "jpeg bytes");
  const json::Value req = {{"characterPath", "codex/characters/mara-voss.md"}, {"sourcePath", src}};
  auto first = book.request("import_character_asset", req);
  ASSERT_TRUE(first.ok) << first.payload;
  // The folder comes from the stem of the character path and the file name from the source:
  // "Portrait of Mara.JPG" becomes portrait-of-mara, with the extension in lower case.
  EXPECT_EQ(first.value()["relativePath"], "assets/images/characters/mara-voss/portrait-of-mara.jpg");
  EXPECT_EQ(first.value()["resolvedPath"],
            (fs::canonical(book.root) / "assets/images/characters/mara-voss/portrait-of-mara.jpg").string());
  EXPECT_EQ(book.read("assets/images/characters/mara-voss/portrait-of-mara.jpg"), "jpeg bytes");
  // The same request again finds the name taken and moves on to -2.
  EXPECT_EQ(relative_of(book.request("import_character_asset", req)),
            "assets/images/characters/mara-voss/portrait-of-mara-2.jpg");
  EXPECT_EQ(book.read("assets/images/characters/mara-voss/portrait-of-mara.jpg"), "jpeg bytes");  // not replaced

  EXPECT_EQ(relative_of(book.request("import_character_asset", {{"characterPath", ""}, {"sourcePath", src}})),
            "assets/images/characters/character/portrait-of-mara.jpg");
  EXPECT_EQ(relative_of(book.request("import_character_asset",
                                     {{"characterPath", "x.md"}, {"sourcePath", source_file(book, "???.png")}})),
            "assets/images/characters/x/asset.png");
  // the positional form of the request
  auto positional =
      testing::call("import_character_asset",
                    json::Value{{"request", json::Value::array({book.path(), "codex/characters/ana.md", src})}}.dump());
  // The array is read in the order book, character path, source path.
  EXPECT_EQ(relative_of(positional), "assets/images/characters/ana/portrait-of-mara.jpg");
  // no temporary file is left behind
  for (const auto& e : fs::recursive_directory_iterator(book.root / "assets"))
    EXPECT_EQ(e.path().filename().string().find(".voz-"), std::string::npos) << e.path();
}

TEST(ImportCharacterAsset, Refusals) {
  Book book;
  const std::string src = source_file(book, "a.png");
  // A folder with a picture's extension: the name alone must not be enough.
  fs::create_directories(book.home.root / "picked/folder.png");
  ::mkfifo((book.home.root / "picked/pipe.png").c_str(), 0600);
  const struct {
    json::Value req;
    std::string error;
  } cases[] = {
      {{{"characterPath", "../x.md"}, {"sourcePath", src}}, "Character path must stay inside the project."},
      {{{"characterPath", "x.md"}, {"sourcePath", "~/picked/a.png"}}, "Image file not found: ~/picked/a.png"},
      {{{"characterPath", "x.md"}, {"sourcePath", (book.home.root / "picked/folder.png").string()}},
       "Image file not found: " + (book.home.root / "picked/folder.png").string()},
      // a pipe is no picture, and reading it must not hang the command
      {{{"characterPath", "x.md"}, {"sourcePath", (book.home.root / "picked/pipe.png").string()}},
       "Image file not found: " + (book.home.root / "picked/pipe.png").string()},
      {{{"characterPath", "x.md"}, {"sourcePath", src + "/.."}}, "Image file not found: " + src + "/.."},
      {{{"characterPath", "x.md"}},
       "invalid args `request` for command `import_character_asset`: missing field `sourcePath`"},
  };
  // The file picked/a.png does exist below the home folder, so the refusal of ~/picked/a.png means
  // that "~" is not expanded. The last row has no sourcePath and fails while the arguments are
  // read, before the path rules apply.
  for (const auto& c : cases) {
    auto r = book.request("import_character_asset", c.req);
    ASSERT_FALSE(r.ok) << c.req.dump();
    EXPECT_EQ(r.payload, c.error);
  }
  // No folder was made for a refused import: the checks come before the first write.
  EXPECT_FALSE(book.exists("assets"));
}

TEST(ImportCodexAsset, TypeFoldersAndSlugs) {
  Book book;
  const std::string src = source_file(book, "Mill.webp");
  const struct {
    json::Value req;
    std::string relative;  // or the error
    bool ok;
  } cases[] = {
      {{{"entryType", "locations"}, {"entryPath", "codex/locations/old-mill.md"}},
       "assets/images/locations/old-mill/mill.webp",
       true},
      {{{"entryType", "locations"}, {"entryName", "The Old Mill!"}},
       "assets/images/locations/the-old-mill/mill.webp",
       true},
      {{{"entryType", "locations"}}, "assets/images/locations/location/mill.webp", true},
      {{{"entryType", " items "}, {"entryPath", "  "}, {"entryName", "!!!"}},
       "assets/images/items/item/mill.webp",
       true},
      {{{"entryType", "organizations"}, {"entryPath", "codex/organizations/!!!.md"}, {"entryName", "Guild"}},
       "assets/images/organizations/organization/mill.webp",
       true},
      {{{"entryType", "Characters"}},
       "Images are only supported for characters, locations, organizations, and items.",
       false},
      {{{"entryType", "notes"}},
       "Images are only supported for characters, locations, organizations, and items.",
       false},
      {{{"entryType", "items"}, {"entryPath", "../codex/x.md"}}, "Entry path must stay inside the project.", false},
  };
  // c is a copy because the loop adds sourcePath to each request, and the table is const.
  for (auto c : cases) {
    c.req["sourcePath"] = src;
    // A non-blank entryPath gives the folder its name, else entryName, else the singular of the
    // type. A blank path lets "!!!" be tried, which leaves nothing, so item is used. The path
    // !!!.md is not blank and settles the matter: the answer is organization, even though the name
    // Guild is there.
    auto r = book.request("import_codex_asset", c.req);
    // The type is trimmed but its case counts: " items " passes, Characters does not.
    ASSERT_EQ(r.ok, c.ok) << c.req.dump() << " " << r.payload;
    if (c.ok)
      EXPECT_EQ(r.value()["relativePath"], c.relative);
    else
      EXPECT_EQ(r.payload, c.relative);
  }
}

TEST(ImportBookCoverAsset, CoverFolderPerIndexAndPart) {
  Book book;
  const std::string src = source_file(book, "Front Art.png");
  const struct {
    // A json::Value and not an integer, because two rows send -1 and 1.0, which have to reach the
    // command as they stand to be refused there.
    json::Value index;
    std::string part, result;
    bool ok;
  } cases[] = {
      {0, "front", "assets/images/book-covers/cover-1/front/front-art.png", true},
      {2, " spine ", "assets/images/book-covers/cover-3/spine/front-art.png", true},
      {18446744073709551615ull, "generated",
       "assets/images/book-covers/cover-18446744073709551615/generated/front-art.png", true},
      {0, "Front", "Cover part must be front, back, spine, or generated.", false},
      {0, "inside", "Cover part must be front, back, spine, or generated.", false},
      {-1, "front",
       "invalid args `request` for command `import_book_cover_asset`: invalid value: integer `-1`, expected usize",
       false},
      {1.0, "front",
       "invalid args `request` for command `import_book_cover_asset`: invalid type: floating point `1.0`, expected "
       "usize",
       false},
  };
  for (const auto& c : cases) {
    // Folders count from one: index 2 gives cover-3. The largest 64-bit index,
    // 18446744073709551615, cannot be raised by one without wrapping to 0, so it keeps its own
    // value as the folder number. The part is trimmed, so " spine " passes, but Front is refused
    // for its case.
    auto r =
        book.request("import_book_cover_asset",
                     {{"bookPath", "book.md"}, {"coverIndex", c.index}, {"coverPart", c.part}, {"sourcePath", src}});
    ASSERT_EQ(r.ok, c.ok) << c.part << " " << r.payload;
    EXPECT_EQ(c.ok ? r.value()["relativePath"].get<std::string>() : r.payload, c.result);
  }
  // Index, part and source are good here, so the refusal can come from the book path alone.
  auto bad_book = book.request("import_book_cover_asset",
                               {{"bookPath", "/etc"}, {"coverIndex", 0}, {"coverPart", "front"}, {"sourcePath", src}});
  EXPECT_EQ(bad_book.payload, "Book path must stay inside the project.");
}

TEST(ImportAssets, NeverWriteThroughALinkOutOfTheBook) {
  Book book;
  const std::string src = source_file(book, "a.png");
  const fs::path outside = book.home.root / "outside";
  fs::create_directories(outside);
  fs::create_directories(book.root / "assets/images");
  // The characters folder is itself a link out of the book. The request's text has no ".." in it,
  // so the target has to be checked on the disk and not by its spelling.
  fs::create_directory_symlink(outside, book.root / "assets/images/characters");
  auto r = book.request("import_character_asset", {{"characterPath", "mara.md"}, {"sourcePath", src}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.payload, "Asset path must stay inside the project.");
  // Empty means that not even a mara folder was made on the other side of the link.
  EXPECT_TRUE(fs::is_empty(outside));

  fs::remove_all(book.root / "assets");
  // The same with the link higher up: assets itself leads out, so the images folder would have to
  // be made beyond it.
  fs::create_directory_symlink(outside, book.root / "assets");
  r = book.request("import_codex_asset", {{"entryType", "items"}, {"sourcePath", src}});
  ASSERT_FALSE(r.ok);
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST(DeleteProjectAsset, RemovesTheImageAndItsOwnSidecar) {
  Book book;
  book.write("assets/images/generated/generated-image-3.png", "png");
  // The sidecar shares the image's stem, ends in .prompt.md and names its image in the front
  // matter; deletion goes by these marks.
  book.write("assets/images/generated/generated-image-3.prompt.md",
             "---\ntype: generated_image_prompt\nimage: \"assets/images/generated/generated-image-3.png\"\n---\n");
  book.write("assets/images/plain.png", "png");
  auto r = book.request("delete_project_asset", {{"assetRef", "<assets/images/generated/generated-image-3.png|200>"}});
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.payload, "null");
  EXPECT_FALSE(book.exists("assets/images/generated/generated-image-3.png"));
  EXPECT_FALSE(book.exists("assets/images/generated/generated-image-3.prompt.md"));
  // An image without a sidecar is deleted just the same.
  ASSERT_TRUE(book.request("delete_project_asset", {{"assetRef", "assets/images/plain.png"}}).ok);
  EXPECT_FALSE(book.exists("assets/images/plain.png"));

  // nothing to do: still a success
  for (const char* ref : {"", "https://example.com/a.png", "assets/images/missing.png", "assets/images"}) {
    // An empty or remote reference, a missing file and a folder are left alone without an error.
    auto nothing = book.request("delete_project_asset", {{"assetRef", ref}});
    EXPECT_TRUE(nothing.ok) << ref << ": " << nothing.payload;
  }
  // Its image and sidecar are gone, but the folder stays: deletion does not clear up emptied
  // folders.
  EXPECT_TRUE(book.exists("assets/images/generated"));
}

TEST(DeleteProjectAsset, KeepsANoteThatIsNotThisImagesSidecar) {
  Book book;
  // a.png and a.jpg share a stem; the sidecar names a.png
  book.write("art/a.png", "png");
  book.write("art/a.jpg", "jpg");
  book.write("art/a.prompt.md", "---\ntype: generated_image_prompt\nimage: \"art/a.png\"\n---\n");
  // the author's own note beside a picture
  book.write("art/map.png", "png");
  book.write("art/map.prompt.md", "# Ideas for the map\n");
  // a.jpg has the stem of a.prompt.md, but the image member there names art/a.png, so the sidecar
  // stays. map.prompt.md matches by name and has no front matter at all, so it stays too.
  ASSERT_TRUE(book.request("delete_project_asset", {{"assetRef", "art/a.jpg"}}).ok);
  ASSERT_TRUE(book.request("delete_project_asset", {{"assetRef", "art/map.png"}}).ok);
  EXPECT_FALSE(book.exists("art/a.jpg"));
  EXPECT_FALSE(book.exists("art/map.png"));
  EXPECT_TRUE(book.exists("art/a.prompt.md"));
  EXPECT_TRUE(book.exists("art/map.prompt.md"));
  // The same sidecar goes now, with the image it names.
  ASSERT_TRUE(book.request("delete_project_asset", {{"assetRef", "art/a.png"}}).ok);
  EXPECT_FALSE(book.exists("art/a.prompt.md"));
}

TEST(DeleteProjectAsset, RefusesPathsOutOfTheBookAndTheBooksOwnFiles) {
  Book book;
  const fs::path outside = book.home.root / "outside.png";
  std::ofstream(outside) << "keep";
  // Two links are named like pictures: this one leads out of the book, and book-link.png further
  // down leads to book.md. Each is judged by the file it leads to.
  fs::create_symlink(outside, book.root / "link.png");
  book.write(".vozododer/research.sqlite", "db");
  book.write(".git/HEAD", "ref: refs/heads/main\n");
  book.write("vozododer.project.json", "{}");
  fs::create_symlink(book.root / "book.md", book.root / "book-link.png");
  const struct {
    std::string ref, error;
  } cases[] = {
      {"../outside.png", "Asset path must stay inside the project."},
      {"link.png", "Asset path must stay inside the project."},
      {"book.md", "This file belongs to the book itself and cannot be deleted as an image: book.md"},
      {"./book.md", "This file belongs to the book itself and cannot be deleted as an image: ./book.md"},
      {"book-link.png", "This file belongs to the book itself and cannot be deleted as an image: book-link.png"},
      {"vozododer.project.json",
       "This file belongs to the book itself and cannot be deleted as an image: vozododer.project.json"},
      {".vozododer/research.sqlite",
       "This file belongs to the book itself and cannot be deleted as an image: .vozododer/research.sqlite"},
      {".git/HEAD", "This file belongs to the book itself and cannot be deleted as an image: .git/HEAD"},
  };
  for (const auto& c : cases) {
    auto r = book.request("delete_project_asset", {{"assetRef", c.ref}});
    ASSERT_FALSE(r.ok) << c.ref;
    // The message quotes the reference as sent: ./book.md keeps its "./" although it means the
    // same file as book.md.
    EXPECT_EQ(r.payload, c.error);
  }
  EXPECT_TRUE(fs::exists(outside));
  for (const char* kept : {"book.md", "vozododer.project.json", ".vozododer/research.sqlite", ".git/HEAD"})
    EXPECT_TRUE(book.exists(kept)) << kept;
}

TEST(ExportProjectAsset, CopiesToTheDesktopUnderFreeNames) {
  Book book;
  book.write("assets/images/Map Sketch.PNG", "png bytes");
  const fs::path desktop = book.home.root / "Desktop";
  fs::create_directories(desktop);
  const json::Value req = {{"assetRef", "assets/images/Map Sketch.PNG"}};
  auto first = book.request("export_project_asset_to_desktop", req);
  auto second = book.request("export_project_asset_to_desktop", req);
  ASSERT_TRUE(first.ok && second.ok) << first.payload << second.payload;
  // The whole payload is compared, so desktopPath is the sole member of the answer. Map Sketch.PNG
  // becomes map-sketch.png, as with the imports.
  EXPECT_EQ(first.payload, (json::Value{{"desktopPath", (desktop / "map-sketch.png").string()}}.dump()));
  EXPECT_EQ(second.value()["desktopPath"], (desktop / "map-sketch-2.png").string());
  std::ifstream in(desktop / "map-sketch-2.png");
  std::string copied((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(copied, "png bytes");
}

// Downloads and the Desktop go to the XDG user folder, else ~/Downloads or ~/Desktop, else the
// home folder itself (an author without the folder can still copy out); no folder is ever made.
TEST(ExportProjectFile, CopiesFindTheUsersFolderAndMakeNone) {
  // key is the request member that carries the file, answer the member of the reply that holds the
  // copy's path, and xdg the middle of the variable name: DOWNLOAD stands for XDG_DOWNLOAD_DIR.
  const struct {
    const char *command, *key, *file, *answer, *xdg, *standard, *own;  // own: a folder user-dirs.dirs names
  } targets[] = {
      {"export_project_file_to_downloads", "relativePath", "exports/book-preview.pdf", "downloadsPath", "DOWNLOAD",
       "Downloads", "Téléchargements"},
      {"export_project_asset_to_desktop", "assetRef", "assets/images/map.png", "desktopPath", "DESKTOP", "Desktop",
       "Bureau"},
  };
  enum Folder { kHome, kStandard, kOwn };
  enum UserDirs { kNoFile, kNamesOwn, kNamesHome };  // what ~/.config/user-dirs.dirs says
  // A folder named in user-dirs.dirs counts if it exists and is not the home folder itself.
  // Otherwise the standard folder is tried, then the home folder. In the third row both folders
  // exist and the named one wins; in the fourth the named one is missing, so the copy goes to
  // Downloads or Desktop.
  const struct {
    const char* name;
    UserDirs user_dirs;
    bool make_standard, make_own;  // folders made below the home folder first
    Folder expected;
  } cases[] = {
      {"no folder at all", kNoFile, false, false, kHome},
      {"the standard folder", kNoFile, true, false, kStandard},
      {"named by user-dirs.dirs", kNamesOwn, true, true, kOwn},
      {"named but missing", kNamesOwn, true, false, kStandard},
      {"named but missing, and no standard folder", kNamesOwn, false, false, kHome},
      {"set to the home folder itself", kNamesHome, false, false, kHome},
      {"set to the home folder itself, beside the standard folder", kNamesHome, true, false, kStandard},
  };
  for (const auto& t : targets) {
    for (const auto& c : cases) {
      const std::string label = std::string(t.command) + ", " + c.name;
      // Each case gets a new book and home: a folder or copy from the round before would change
      // the choice of folder or push the copy to a second name.
      Book book;
      book.write(t.file, "bytes");
      if (c.user_dirs != kNoFile) {
        fs::create_directories(book.home.root / ".config");
        // For the downloads command and kNamesOwn the file says
        // XDG_DOWNLOAD_DIR="$HOME/Téléchargements"; kNamesHome leaves out the folder and gives
        // "$HOME/".
        std::ofstream(book.home.root / ".config/user-dirs.dirs")
            << "# written by xdg-user-dirs-update\n"
            << "XDG_" << t.xdg << "_DIR=\"$HOME/" << (c.user_dirs == kNamesOwn ? t.own : "") << "\"\n";
      }
      if (c.make_standard) fs::create_directories(book.home.root / t.standard);
      if (c.make_own) fs::create_directories(book.home.root / t.own);
      auto r = book.request(t.command, {{t.key, t.file}});
      ASSERT_TRUE(r.ok) << label << ": " << r.payload;
      const fs::path folder = c.expected == kHome       ? book.home.root
                              : c.expected == kStandard ? book.home.root / t.standard
                                                        : book.home.root / t.own;
      // Both sample names are already in slug form and the target folder holds no such file, so
      // the copy keeps its name.
      const fs::path copy = folder / fs::path(t.file).filename();
      EXPECT_EQ(r.payload, (json::Value{{t.answer, copy.string()}}.dump())) << label;
      std::ifstream in(copy, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes") << label;
      // Each folder exists afterwards just if the case made it, so the command made neither.
      EXPECT_EQ(fs::exists(book.home.root / t.standard), c.make_standard) << label;
      EXPECT_EQ(fs::exists(book.home.root / t.own), c.make_own) << label;
    }
  }
}

TEST(ExportProjectFile, Refusals) {
  Book book;
  // Both target folders exist, so a refusal cannot be put down to a missing folder.
  fs::create_directories(book.home.root / "Downloads");
  fs::create_directories(book.home.root / "Desktop");
  std::ofstream(book.home.root / "secret.txt") << "secret";
  fs::create_symlink(book.home.root / "secret.txt", book.root / "secret-link.txt");
  const struct {
    std::string command, key, ref, error;
  } cases[] = {
      {"export_project_file_to_downloads", "relativePath", "", "Only local project files can be downloaded."},
      {"export_project_file_to_downloads", "relativePath", "https://x/y.pdf",
       "Only local project files can be downloaded."},
      {"export_project_file_to_downloads", "relativePath", "../secret.txt", "File path must stay inside the project."},
      {"export_project_file_to_downloads", "relativePath", "secret-link.txt",
       "File path must stay inside the project."},
      {"export_project_file_to_downloads", "relativePath", "nope.pdf", "File not found: nope.pdf"},
      {"export_project_asset_to_desktop", "assetRef", "data:image/png;base64,AA",
       "Only local project images can be downloaded."},
      {"export_project_asset_to_desktop", "assetRef", "/etc/hosts", "Asset path must stay inside the project."},
      {"export_project_asset_to_desktop", "assetRef", "secret-link.txt", "Image path must stay inside the project."},
      {"export_project_asset_to_desktop", "assetRef", "<gone.png>", "Image file not found: gone.png"},
  };
  for (const auto& c : cases) {
    // For the asset command, a path that points out by its text is refused as "Asset path" and a
    // link that leads out as "Image path"; the downloads command says "File path" for both.
    // Messages quote the cleaned reference, gone.png without its brackets.
    auto r = book.request(c.command, {{c.key, c.ref}});
    ASSERT_FALSE(r.ok) << c.ref;
    EXPECT_EQ(r.payload, c.error);
  }
  EXPECT_TRUE(fs::is_empty(book.home.root / "Downloads"));
  EXPECT_TRUE(fs::is_empty(book.home.root / "Desktop"));
}

}  // namespace
}  // namespace voz::ctest
