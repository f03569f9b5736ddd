// resolve_asset through the command table, project_asset_path_for_ref and the MIME table:
// cleaning, the order of places searched, what the name search leaves out, and that no answer
// lies outside the book.
#include <unistd.h>

#include <gtest/gtest.h>

#include "codex/assets/references.hpp"
#include "tests/codex/fixture.hpp"
#include "tests/support/runner.hpp"

namespace voz::ctest {
namespace {

testing::CallResult resolve_call(const Book& book, const std::string& document, const std::string& ref) {
  return testing::call("resolve_asset",
                       json::Value{{"projectPath", book.path()}, {"documentPath", document}, {"assetRef", ref}}.dump());
}

// The resolved path relative to the book, "" for null.
std::string resolved(const Book& book, const std::string& document, const std::string& ref) {
  auto r = resolve_call(book, document, ref);
  // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void. After
  // a failed call the function still goes on to return "".
  EXPECT_TRUE(r.ok) << r.payload;
  if (!r.ok || r.value()["resolvedPath"].is_null()) return "";
  // lexically_relative compares text without looking at the disk, so the root is made canonical
  // first. Otherwise a temporary folder reached through a link would give a path full of "..".
  return fs::path(r.value()["resolvedPath"].get<std::string>()).lexically_relative(fs::canonical(book.root)).string();
}

TEST(ResolveAsset, CleansTheReferenceAndAnswersTheWholeRecord) {
  Book book;
  book.write("images/Map Sketch.png", "png");
  // Cleaning strips the outer spaces, the angle brackets and the part from the bar on, and keeps
  // the space inside the name: what is left is images/Map Sketch.png.
  auto r = resolve_call(book, "book.md", "  <images/Map Sketch.png|300>  ");
  ASSERT_TRUE(r.ok) << r.payload;
  // The payload is compared as text, which fixes the order of the members and the presence of the
  // null ones too.
  EXPECT_EQ(r.payload, "{\"assetRef\":\"images/Map Sketch.png\",\"resolvedPath\":" +
                           json::Value((fs::canonical(book.root) / "images/Map Sketch.png").string()).dump() +
                           ",\"prompt\":null,\"imageLookId\":null,\"imageLookLabel\":null,\"size\":null,"
                           "\"quality\":null,\"generationMode\":null,\"referenceImageRefs\":[]}");
}

TEST(ResolveAsset, EmptyAndRemoteReferencesAnswerNoPathWhateverTheDocument) {
  Book book;
  for (const char* ref : {"", "   ", "<>", "HTTPS://example.com/a.png", "http://x", "data:image/png;base64,AA",
                          "Blob:abc", "asset://localhost/a.png"}) {
    // This document path climbs out of the book and would be refused for a picture reference, as
    // PathChecks shows for ../ch.md. Success here means that an empty or remote reference is
    // answered before the document path is judged. "<>" is empty once cleaned.
    auto r = resolve_call(book, "../../etc/passwd", ref);
    ASSERT_TRUE(r.ok) << ref << ": " << r.payload;
    EXPECT_TRUE(r.value()["resolvedPath"].is_null()) << ref;
    EXPECT_EQ(r.value()["referenceImageRefs"], json::Value::array());
  }
}

TEST(ResolveAsset, PathChecks) {
  Book book;
  // The picture really lies where ../assets/images/map.png leads from manuscript/, so the first
  // refusal is about the ".." and not about a missing file.
  book.write("assets/images/map.png", "png");
  const struct {
    std::string document, ref, error;
  } cases[] = {
      {"manuscript/ch.md", "../assets/images/map.png", "Asset path must stay inside the project."},
      {"manuscript/ch.md", "/etc/hosts", "Asset path must stay inside the project."},
      {"../ch.md", "map.png", "Document path must stay inside the project."},
      {"/abs/ch.md", "map.png", "Document path must stay inside the project."},
  };
  for (const auto& c : cases) {
    auto r = resolve_call(book, c.document, c.ref);
    ASSERT_FALSE(r.ok) << c.ref;
    EXPECT_EQ(r.payload, c.error);
  }
  // A book folder that does not exist is an error, unlike a picture that is not found, which gives
  // null.
  auto missing =
      testing::call("resolve_asset", R"({"projectPath":"/no/such/book","documentPath":"a.md","assetRef":"x.png"})");
  EXPECT_FALSE(missing.ok);
}

TEST(ResolveAsset, SearchOrderDocumentFolderRootImagesMetadata) {
  Book book;
  const std::string doc = "manuscript/act-1/ch-1.md";
  book.write("manuscript/act-1/map.png", "1");
  book.write("map.png", "2");
  book.write("assets/images/places/map.png", "3");
  book.write("00-metadata/map.png", "4");
  // The same name lies in four places, and removing each winner in turn uncovers the next. The
  // third hit is in the subfolder places, so assets/images is searched in depth.
  EXPECT_EQ(resolved(book, doc, "map.png"), "manuscript/act-1/map.png");
  fs::remove(book.root / "manuscript/act-1/map.png");
  EXPECT_EQ(resolved(book, doc, "map.png"), "map.png");
  fs::remove(book.root / "map.png");
  EXPECT_EQ(resolved(book, doc, "map.png"), "assets/images/places/map.png");
  fs::remove(book.root / "assets/images/places/map.png");
  EXPECT_EQ(resolved(book, doc, "map.png"), "00-metadata/map.png");
  fs::remove(book.root / "00-metadata/map.png");
  EXPECT_EQ(resolved(book, doc, "map.png"), "");
}

TEST(ResolveAsset, NameSearchOrderAndWhatItLeavesOut) {
  Book book;
  book.write("assets/images/b/map.png", "b");
  book.write("assets/images/a/map.png", "a");
  book.write("assets/images/a-b/c.png", "ab");
  book.write("assets/images/a/z.png", "az");
  // There is no folder called missing, so the bare name map.png is looked up below assets/images.
  // b was written first but a wins, by path order.
  EXPECT_EQ(resolved(book, "book.md", "missing/map.png"), "assets/images/a/map.png");

  book.write("assets/images/.old/hidden.png", "h");
  book.write("assets/images/node_modules/dep.png", "n");
  book.write("assets/images/Case.png", "c");
  EXPECT_EQ(resolved(book, "book.md", "hidden.png"), "");
  EXPECT_EQ(resolved(book, "book.md", "dep.png"), "");
  // Names are compared with their case: case.png does not find Case.png.
  EXPECT_EQ(resolved(book, "book.md", "case.png"), "");

  auto found = codex::find_named_asset_candidates(book.root / "assets/images", "map.png");
  ASSERT_TRUE(found.ok());
  // Seven files lie below assets/images by now, and two of them are called map.png.
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0], book.root / "assets/images/a/map.png");
  auto none = codex::find_named_asset_candidates(book.root / "no-such-folder", "map.png");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(ResolveAsset, FoldersAndLinksOutOfTheBookAreSkipped) {
  Book book;
  const fs::path outside = book.home.root / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "map.png") << "outside";
  fs::create_directories(book.root / "manuscript/map.png");  // a folder named like the picture
  fs::create_symlink(outside / "map.png", book.root / "map.png");
  book.write("assets/images/map.png", "inside");
  // The document folder offers a folder and the root a link that leads out; both are passed over,
  // and the search goes on to assets/images instead of failing.
  EXPECT_EQ(resolved(book, "manuscript/ch.md", "map.png"), "assets/images/map.png");

  // a link inside the book answers with the file it leads to
  fs::create_symlink(book.root / "assets/images/map.png", book.root / "manuscript/link.png");
  EXPECT_EQ(resolved(book, "manuscript/ch.md", "link.png"), "assets/images/map.png");

  // nothing but the outside file: no answer at all
  fs::remove(book.root / "assets/images/map.png");
  EXPECT_EQ(resolved(book, "manuscript/ch.md", "map.png"), "");
}

TEST(ResolveAsset, UnreadableImageFolderEndsTheSearch) {
  Book book;
  // map.png lies beside book.md and would be the first match, yet the command must fail: the
  // search by name below assets/images still runs, and its error ends the command.
  book.write("map.png", "root");
  book.write("assets/images/locked/x.png", "x");
  const std::string args =
      json::Value{{"projectPath", book.path()}, {"documentPath", "book.md"}, {"assetRef", "map.png"}}.dump();
  // others_exec lets another user pass through the home folder to the book. The ordinary user
  // matters because root is not held back by file modes.
  fs::permissions(book.home.root, fs::perms::owner_all | fs::perms::others_exec);
  auto r = testing::run_as_ordinary_user(book.home.root, {"resolve_asset", args},
                                         [&] { fs::permissions(book.root / "assets/images/locked", fs::perms::none); });
  fs::permissions(book.root / "assets/images/locked", fs::perms::owner_all);
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
}

TEST(ProjectAssetPathForRef, ReferenceImagesOfAiRequests) {
  Book book;
  const fs::path root = fs::canonical(book.root);
  book.write("manuscript/map.png", "doc");
  book.write("assets/images/people/mara.png", "m");
  book.write("00-metadata/style.png", "s");
  auto direct = codex::project_asset_path_for_ref(root, " assets/images/people/mara.png ");
  ASSERT_TRUE(direct.ok()) << direct.error();
  EXPECT_EQ(*direct, root / "assets/images/people/mara.png");
  // old/place does not exist, so the last part of the reference, mara.png, is searched for by
  // name.
  auto by_name = codex::project_asset_path_for_ref(root, "old/place/mara.png");
  ASSERT_TRUE(by_name.ok());
  EXPECT_EQ(*by_name, root / "assets/images/people/mara.png");
  auto meta = codex::project_asset_path_for_ref(root, "style.png");
  ASSERT_TRUE(meta.ok());
  EXPECT_EQ(*meta, root / "00-metadata/style.png");

  const std::pair<std::string, std::string> failures[] = {
      {"", "Reference image must be a local project asset."},
      {"https://example.com/a.png", "Reference image must be a local project asset."},
      {"../x.png", "Reference image path must stay inside the project."},
      {"map.png", "Reference image does not exist: map.png"},  // no document folder here
      {"<nothing.png|200>", "Reference image does not exist: nothing.png"},
  };
  // Messages quote the cleaned reference: <nothing.png|200> is reported as nothing.png.
  for (const auto& [ref, error] : failures) {
    auto r = codex::project_asset_path_for_ref(root, ref);
    ASSERT_FALSE(r.ok()) << ref;
    EXPECT_EQ(r.error(), error);
  }
}

TEST(MimeTypeForImagePath, ByExtensionInAnyCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"COVER.JPG", "image/jpeg"}, {"a.jpeg", "image/jpeg"},   {"a.WebP", "image/webp"},
      {"a.gif", "image/gif"},      {"scan.tiff", "image/png"}, {"README", "image/png"},
      {"a.png", "image/png"},      {"a.\xff", "image/png"},    {"dir.jpg/file", "image/png"},
  };
  // Unknown or missing extensions fall back to image/png. In dir.jpg/file the dot belongs to the
  // folder, so the file has no extension. The byte \xff, which is not valid UTF-8, gets the same
  // fallback.
  for (const auto& [path, mime] : cases) EXPECT_EQ(codex::mime_type_for_image_path(path), mime) << path;
}

}  // namespace
}  // namespace voz::ctest
