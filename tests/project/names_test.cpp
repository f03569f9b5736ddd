// Slugs, free destination paths, ids and the natural order of paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "project/names.hpp"
#include "tests/project/fixture.hpp"

namespace voz::project {
namespace {

using test::ProjectFixture;
namespace fs = std::filesystem;

// Fixes how free text becomes a slug, how a taken file name gets a number, what ids and time
// stamps look like, and how paths are ordered. Slugs and ordering are checked on text alone. The
// free-path checks depend on what exists on disk, so the files, the folder and the dangling link
// are laid out before the first call.
TEST(Names, Slugs) {
  const std::pair<const char*, const char*> seg[] = {
      {"  Hello, World!!  ", "hello-world"},
      {"---", ""},
      {"Chapter 1: The Start", "chapter-1-the-start"},
      {"ÀB", "b"},
      {"Café Noir", "caf-noir"},
      {"Ünïcode", "n-code"},
      {"İstanbul", "i-stanbul"},
  };
  // Characters outside a-z and 0-9 act as separators once the text is lowercased, and separators
  // at the ends are dropped: "Ünïcode" loses its first letter and splits at the ï. Lowercasing İ
  // yields an i plus a combining dot, and that dot becomes the hyphen in "i-stanbul".
  for (const auto& [in, out] : seg) EXPECT_EQ(slugify_file_segment(in), out) << in;

  const std::pair<const char*, const char*> names[] = {
      {"art/Cover Art.PNG", "cover-art.png"},
      {"My Photo.JPG", "my-photo.jpg"},
      {"archive.tar.gz", "archive-tar.gz"},
      {"!!!.png", "asset.png"},
      {"README", "readme"},
      {".bashrc", "bashrc"},
      {"x.!!!", "x"},
  };
  // Only the last extension is kept, so the inner dot of archive.tar.gz turns into a hyphen. A
  // stem with nothing left becomes "asset", and an extension with nothing left goes along with its
  // dot.
  for (const auto& [in, out] : names) EXPECT_EQ(slugify_file_name(in), out) << in;
  EXPECT_EQ(safe_kebab_markdown_file_name("???"), "untitled-entry.md");
  EXPECT_EQ(safe_kebab_markdown_file_name("Ana Lee"), "ana-lee.md");
}

TEST(Names, FreeDestinationPaths) {
  ProjectFixture f;
  for (const char* n : {"anna.md", "anna-2.md", "notes.md.md", "x.mdx", "cover.png", "cover-2.png", "Makefile"})
    f.write(n, "x");
  fs::create_directories(f.root / "My Book");
  fs::create_symlink(f.root / "gone", f.root / "dangling.md");

  // Numbering starts at 2 and skips taken names, so anna-2.md being there leads to 3.
  EXPECT_EQ(unique_markdown_file_path(f.root, "anna.md"), f.root / "anna-3.md");
  EXPECT_EQ(unique_markdown_file_path(f.root, "notes.md.md"), f.root / "notes-2.md");
  // Only .md is treated as an ending here, so .mdx stays part of the stem.
  EXPECT_EQ(unique_markdown_file_path(f.root, "x.mdx"), f.root / "x.mdx-2.md");
  EXPECT_EQ(unique_markdown_file_path(f.root, "free.md"), f.root / "free.md");
  EXPECT_EQ(unique_markdown_file_path(f.root, "dangling.md"), f.root / "dangling.md");  // a dangling link is free
  EXPECT_EQ(unique_file_destination_path(f.root, "cover.png"), f.root / "cover-3.png");
  EXPECT_EQ(unique_file_destination_path(f.root, "Makefile"), f.root / "Makefile-2");
  EXPECT_EQ(unique_destination_path(f.root, "My Book"), f.root / "My Book-2");
  // This variant puts the number after the whole name, extension included, unlike
  // unique_file_destination_path.
  EXPECT_EQ(unique_destination_path(f.root, "cover.png"), f.root / "cover.png-2");
}

TEST(Names, IdsAndUnixStamps) {
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string a = new_document_id("note"), b = new_document_id("note");
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 5u + 36u);
  EXPECT_EQ(a.substr(0, 5), "note.");
  EXPECT_TRUE(std::regex_match(a.substr(5), uuid)) << a;
  EXPECT_TRUE(std::regex_match(created_at(), std::regex("unix:[1-9][0-9]{9}"))) << created_at();
}

TEST(Names, NaturalPathOrder) {
  auto lt = [](const char* a, const char* b) { return natural_path_cmp(a, b) < 0; };
  EXPECT_TRUE(lt("manuscript/act-2.md", "manuscript/act-10.md"));
  // A plain byte comparison would give the reverse, since '.' sorts before '/'.
  EXPECT_TRUE(lt("manuscript/act-1/chapter-1.md", "manuscript/act-1.md"));
  EXPECT_TRUE(lt("b/a", "b/a/c"));
  EXPECT_TRUE(natural_path_cmp("A.md", "a.md") == 0);
  EXPECT_TRUE(natural_path_cmp("x-007", "x-7") == 0);
  EXPECT_TRUE(lt("x-99999999999999999999", "x-a"));  // too long for a number: compared as text
  EXPECT_TRUE(lt("Éa", "éb"));
  EXPECT_EQ(natural_sort_parts("scene-12b"), (std::vector<std::string>{"scene-", "12", "b"}));
  EXPECT_TRUE(natural_sort_parts("").empty());

  std::vector<std::string> v = {"manuscript/chapters/storm.md", "manuscript/chapters/Dawn.md", "ch-10", "ch-9"};
  // Differently spelled paths can compare as equal, such as A.md and a.md, so a stable sort is
  // what keeps their given order.
  std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return natural_path_cmp(a, b) < 0; });
  EXPECT_EQ(v,
            (std::vector<std::string>{"ch-9", "ch-10", "manuscript/chapters/Dawn.md", "manuscript/chapters/storm.md"}));
}

}  // namespace
}  // namespace voz::project
