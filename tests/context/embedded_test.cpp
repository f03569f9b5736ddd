// The embedded file table: the generator's output for a small fixture folder, and the
// application's own table against the folder it was made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "context/embedded.hpp"
#include "context/embedded_table.hpp"
#include "records/json.hpp"
#include "tests/support/test_paths.hpp"

namespace voz::context::detail {
// Tests the embedded table at three levels: a generated fixture table against its source folder, a
// small hand-built table whose hash slots collide, and the application's own table through its
// public functions. The fixture table is only declared here, so the generator's output has to be
// linked into the test. A lookup goes from a path to an entry, and from the entry to its original
// bytes, whether or not they are stored compressed. read_input supplies the bytes on disk for
// comparison.
extern const FileTable kFixtureTable;
}

namespace {

using namespace voz;
using namespace voz::context;
namespace fs = std::filesystem;

// The leading slash is cut off because joining a folder with an absolute path would discard the
// folder. The path must therefore not be empty. A failed read is recorded and gives an empty
// string.
std::string read_input(const fs::path& root, std::string_view path) {
  auto r = core::read_file(root / fs::path(std::string(path.substr(1))));
  EXPECT_TRUE(r.ok()) << path;
  return r ? *r : std::string();
}

TEST(EmbeddedFixtureTable, EveryFileComesBackByteForByteWithItsStorageAndType) {
  struct Case {
    const char* path;
    bool brotli;
    const char* content_type;
  };
  const Case cases[] = {
      {"/index.html", true, "text/html; charset=utf-8"},
      {"/copies/index-copy.html", true, "text/html; charset=utf-8"},
      {"/app.js", true, "text/javascript; charset=utf-8"},
      {"/nested/deep/module.mjs", true, "text/javascript; charset=utf-8"},
      {"/style.css", true, "text/css; charset=utf-8"},
      {"/data.json", true, "application/json"},
      {"/empty.json", true, "application/json"},
      {"/icon.svg", true, "image/svg+xml"},
      {"/images/pic.png", false, "image/png"},
      {"/public/pic.png", false, "image/png"},
      {"/files/a b+c.txt", false, "text/plain; charset=utf-8"},
      {"/_app/env.js", true, "text/javascript; charset=utf-8"},
  };
  const auto& table = detail::kFixtureTable;
  // With the count equal and every listed path found below, the table can hold no file beyond
  // these cases. A file added to the fixture folder needs a line here.
  ASSERT_EQ(table.file_count, std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const EmbeddedFile* f = detail::find_in(table, c.path);
    // This must stop the test, since the entry is dereferenced straight after.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->path, c.path);
    EXPECT_EQ(f->brotli, c.brotli);
    EXPECT_EQ(f->content_type, c.content_type);
    auto bytes = detail::bytes_in(table, *f);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(*bytes, read_input(VOZ_EMBED_FIXTURE_DIR, c.path));
  }
  // Compression really happened for the compressible page.
  const EmbeddedFile* page = detail::find_in(table, "/index.html");
  // The entry's size counts the stored bytes, not the original ones, which is why it can be
  // smaller than the file.
  EXPECT_LT(page->size, read_input(VOZ_EMBED_FIXTURE_DIR, "/index.html").size());
}

TEST(EmbeddedFixtureTable, IdenticalContentsAreStoredOnce) {
  const auto& table = detail::kFixtureTable;
  const EmbeddedFile* page = detail::find_in(table, "/index.html");
  const EmbeddedFile* copy = detail::find_in(table, "/copies/index-copy.html");
  const EmbeddedFile* pic = detail::find_in(table, "/images/pic.png");
  const EmbeddedFile* pic_copy = detail::find_in(table, "/public/pic.png");
  ASSERT_TRUE(page && copy && pic && pic_copy);
  // These compare addresses, not contents: both entries must point at the same stored bytes.
  EXPECT_EQ(page->data, copy->data);
  EXPECT_EQ(pic->data, pic_copy->data);
  // Different contents never share bytes.
  std::set<const unsigned char*> distinct;
  for (std::size_t i = 0; i < table.file_count; ++i) distinct.insert(table.files[i].data);
  // Two pairs of files share their contents, so the 12 files leave 10 different addresses.
  EXPECT_EQ(distinct.size(), table.file_count - 2);
}

// Lookup is an exact match on the stored path. It does not fold case, drop a query, resolve dots,
// decode percent signs or turn "/" into the index page, so a caller has to do any of that first.
TEST(EmbeddedFixtureTable, PathsNotInTheTableAreNotFound) {
  const auto& table = detail::kFixtureTable;
  for (const char* path : {"", "/", "index.html", "/INDEX.HTML", "/index.htm", "/index.html/", "/index.html?x=1",
                           "//index.html", "/./index.html", "/copies/../index.html", "/nested/deep", "/nested/deep/",
                           "/files/a%20b+c.txt", "/missing.js"}) {
    EXPECT_EQ(detail::find_in(table, path), nullptr) << path;
  }
}

// Paths whose home slots collide are found after probing, also across the table's end.
TEST(EmbeddedLookup, CollidingPathsAreFoundByProbingAndWrapAround) {
  constexpr std::size_t kSlots = 8;
  // The slot count is a power of two, so the mask gives the remainder of the hash: a number from 0
  // to 7.
  auto home = [](const std::string& p) { return detail::path_hash(p) & (kSlots - 1); };
  // Three stored paths and one absent path, all with the last slot as their home.
  std::vector<std::string> same_home;
  // Tries "/f0", "/f1" and so on, and keeps the names whose home is slot 7, the last one. The
  // names depend on path_hash, so they are searched for and not written down.
  for (int i = 0; same_home.size() < 4; ++i) {
    std::string p = "/f" + std::to_string(i);
    if (home(p) == kSlots - 1) same_home.push_back(p);
  }
  static const unsigned char byte = 'x';
  std::vector<EmbeddedFile> files;
  for (int i = 0; i < 3; ++i) files.push_back({same_home[i], &byte, 1, false, "text/plain"});
  std::int32_t slots[kSlots];
  // Minus one marks an empty slot, since 0 is already a valid file index.
  std::fill(std::begin(slots), std::end(slots), -1);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Steps to the next slot until one is free, with the mask turning slot 8 back into 0. The
    // three files share home 7 and so land in slots 7, 0 and 1.
    std::size_t at = home(std::string(files[i].path));
    while (slots[at] >= 0) at = (at + 1) & (kSlots - 1);
    slots[at] = static_cast<std::int32_t>(i);
  }
  const std::size_t sizes[] = {1, 1, 1};
  const detail::FileTable table{files.data(), files.size(), sizes, slots, kSlots};
  EXPECT_EQ(slots[kSlots - 1], 0);
  EXPECT_EQ(slots[0], 1);  // wrapped around
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(detail::find_in(table, files[i].path), &files[i]);
  // The fourth name has the same home but was never stored. The search has to pass the three taken
  // slots before the empty slot 2 can end it.
  EXPECT_EQ(detail::find_in(table, same_home[3]), nullptr);

  // A full table without any empty slot still ends the search.
  std::int32_t full[2] = {0, 0};
  const detail::FileTable crowded{files.data(), 1, sizes, full, 2};
  EXPECT_EQ(detail::find_in(crowded, "/nowhere"), nullptr);
}

TEST(EmbeddedFixtureTable, DamagedCompressedBytesAreAnErrorNotGarbage) {
  const EmbeddedFile* page = detail::find_in(detail::kFixtureTable, "/index.html");
  ASSERT_NE(page, nullptr);
  // The damage is done to a copy, because the table's own bytes are constant and shared with the
  // other tests.
  std::string damaged(reinterpret_cast<const char*>(page->data), page->size);
  damaged[damaged.size() / 2] ^= 0x5a;
  damaged.resize(damaged.size() - 1);
  EmbeddedFile copy = *page;
  copy.data = reinterpret_cast<const unsigned char*>(damaged.data());
  auto bytes = detail::bytes_in(detail::kFixtureTable, copy);
  EXPECT_FALSE(bytes.ok());
}

// The application's table holds exactly the files of the folder it was made from.
TEST(EmbeddedApplicationTable, MatchesItsInputFolder) {
  const fs::path input = VOZ_EMBEDDED_INPUT;
  // Both sets hold paths with a leading slash and forward slashes, so they can be compared
  // directly.
  std::set<std::string> on_disk;
  for (const auto& e : fs::recursive_directory_iterator(input))
    if (e.is_regular_file()) on_disk.insert("/" + fs::relative(e.path(), input).generic_string());

  std::set<std::string> embedded;
  // Without this an empty table would skip the loop and leave its checks untested.
  ASSERT_GT(embedded_file_count(), 0u);
  for (std::size_t i = 0; i < embedded_file_count(); ++i) {
    const EmbeddedFile* f = embedded_file_at(i);
    ASSERT_NE(f, nullptr);
    embedded.insert(std::string(f->path));
    // The lookup must return this very entry. If a path were stored twice, one of its two entries
    // would fail here.
    EXPECT_EQ(find_embedded_file(f->path), f) << f->path;
    auto bytes = embedded_file_bytes(*f);
    ASSERT_TRUE(bytes.ok()) << f->path << ": " << bytes.error();
    EXPECT_EQ(*bytes, read_input(input, f->path)) << f->path;
  }
  // Equality works in both directions: it catches a file missing from the table and an entry whose
  // file is gone from the folder.
  EXPECT_EQ(embedded, on_disk);
  // An index one past the end gives null, so the accessor can be asked without a prior range
  // check.
  EXPECT_EQ(embedded_file_at(embedded_file_count()), nullptr);
}

TEST(EmbeddedApplicationTable, EntryPageAndBuildStampAreServedDecompressed) {
  const EmbeddedFile* page = find_embedded_file("/index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->brotli);
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  auto html = embedded_file_bytes(*page);
  ASSERT_TRUE(html.ok());
  EXPECT_NE(html->find("<title>Vozododer</title>"), std::string::npos);

  const EmbeddedFile* stamp = find_embedded_file("/_app/version.json");
  ASSERT_NE(stamp, nullptr);
  EXPECT_EQ(stamp->content_type, "application/json");
  auto text = embedded_file_bytes(*stamp);
  ASSERT_TRUE(text.ok());
  auto v = json::parse(*text);
  ASSERT_TRUE(v.ok()) << *text;
  ASSERT_TRUE(v->is_object());
  EXPECT_EQ(v->size(), 1u);
  ASSERT_TRUE((*v)["version"].is_string());
  const std::string version = (*v)["version"].get<std::string>();
  EXPECT_FALSE(version.empty());
  // all_of is true for an empty string, which is why emptiness is checked separately. The
  // character is taken as unsigned because isdigit is undefined for negative values.
  EXPECT_TRUE(std::all_of(version.begin(), version.end(), [](unsigned char c) { return std::isdigit(c); }));

  EXPECT_NE(find_embedded_file("/_app/env.js"), nullptr);
  // The table has no entry for the bare root; serving the index page there is left to the code
  // that calls the lookup.
  EXPECT_EQ(find_embedded_file("/"), nullptr);
}

}  // namespace
