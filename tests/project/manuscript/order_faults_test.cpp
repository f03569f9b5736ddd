// The reading order against books as they are found on disk: drops at the end of a book with
// acts, folders that hold no unit, file names that are not UTF-8, and a story.yml that cannot
// be decoded.
#include <gtest/gtest.h>

#include "project/frontmatter.hpp"
#include "tests/project/manuscript/fixture.hpp"

namespace voz::mtest {
namespace {

std::string order_of(const Book& b, const std::string& rel) {
  return project::frontmatter_value(project::parse_frontmatter(b.read(rel)).entries, "order").value_or("<none>");
}

std::vector<std::string> paths_of(const json::Value& list, const char* key = nullptr) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(key ? e[key].get<std::string>() : e.get<std::string>());
  return out;
}

std::vector<std::string> manuscript_rows(const Book& b) {
  auto r = b.tree("Manuscript");
  EXPECT_TRUE(r.ok) << r.payload;
  return r.ok ? paths_of(r.value(), "relativePath") : std::vector<std::string>{};
}

testing::CallResult reorder(const Book& b, const std::string& source, const std::string& target,
                            const std::string& pos) {
  return b.request("reorder_manuscript_unit", {{"sourcePath", source}, {"targetPath", target}, {"position", pos}});
}

// Three acts, each with its chapters in its own folder.
struct ThreeActs : Book {
  ThreeActs() {
    unit("manuscript/act-1.md", "act", 1000, "# One\n", false);
    unit("manuscript/act-1/chapter-1.md", "chapter", 2000);
    unit("manuscript/act-1/chapter-2.md", "chapter", 3000);
    unit("manuscript/act-2.md", "act", 4000, "# Two\n", false);
    unit("manuscript/act-2/chapter-3.md", "chapter", 5000);
    unit("manuscript/act-3.md", "act", 6000, "# Three\n", false);
    unit("manuscript/act-3/chapter-4.md", "chapter", 7000);
    unit("manuscript/act-3/chapter-5.md", "chapter", 8000);
  }
};

// Dropping a chapter after the last chapter of the book puts it at the end: the working list
// is the order the author saw, not one rebuilt from the moved file's stale order (which took
// the whole last act to second place).
TEST(OrderFaults, ADropAtTheEndOfTheBookLandsAtTheEnd) {
  ThreeActs b;
  auto r = reorder(b, "manuscript/act-1/chapter-2.md", "manuscript/act-3/chapter-5.md", "after");
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["newPath"], "manuscript/act-3/chapter-2.md");
  const std::vector<std::string> expected = {"manuscript/act-1.md",           "manuscript/act-1/chapter-1.md",
                                             "manuscript/act-2.md",           "manuscript/act-2/chapter-3.md",
                                             "manuscript/act-3.md",           "manuscript/act-3/chapter-4.md",
                                             "manuscript/act-3/chapter-5.md", "manuscript/act-3/chapter-2.md"};
  EXPECT_EQ(paths_of(r.value()["normalization"]["manuscriptOrderPaths"]), expected);
  EXPECT_EQ(manuscript_rows(b), expected);
  EXPECT_EQ(order_of(b, "manuscript/act-3.md"), "5000");
  EXPECT_EQ(order_of(b, "manuscript/act-3/chapter-2.md"), "8000");
  // and dropped before the first chapter of the last act, it opens that act
  r = reorder(b, "manuscript/act-3/chapter-2.md", "manuscript/act-3/chapter-4.md", "before");
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(paths_of(r.value()["normalization"]["manuscriptOrderPaths"])[5], "manuscript/act-3/chapter-2.md");
}

// A folder that holds no unit (an images folder inside an act) takes an order from the act's
// number in its path; that must not move the act.
TEST(OrderFaults, AFolderWithoutUnitsNeverReordersTheBook) {
  ThreeActs b;
  const std::vector<std::string> before = manuscript_rows(b);
  fs::create_directories(b.root / "manuscript/act-2/images");
  fs::create_directories(b.root / "manuscript/act-3/empty/deeper");
  const std::vector<std::string> rows = manuscript_rows(b);
  std::vector<std::string> documents;
  for (const auto& p : rows)
    if (p.size() > 3 && p.substr(p.size() - 3) == ".md") documents.push_back(p);
  EXPECT_EQ(documents, before);
  auto r = b.request("normalize_manuscript_sequence", json::Value::object());
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(paths_of(r.value()["manuscriptOrderPaths"]), before);
  EXPECT_EQ(order_of(b, "manuscript/act-2.md"), "4000");
}

// A file name that is not UTF-8 is shown with U+FFFD, but the file calls use its own bytes.
TEST(OrderFaults, NamesThatAreNotUtf8AreRenumberedAndMovedAround) {
  Book b;
  const std::string odd = std::string("manuscript/chapter-\xff") + "x.md";
  b.unit("manuscript/chapter-1.md", "chapter", 1000);
  b.write(odd, "---\nunit_type: chapter\norder: 5000\ninclude_in_manuscript: true\n---\n\nOdd.\n");
  b.unit("manuscript/chapter-3.md", "chapter", 3000);
  b.unit("manuscript/act-1.md", "act", 9000, "# Act\n", false);
  auto r = b.request("normalize_manuscript_sequence", json::Value::object());
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(paths_of(r.value()["manuscriptOrderPaths"]),
            (std::vector<std::string>{"manuscript/chapter-1.md", "manuscript/chapter-3.md",
                                      "manuscript/chapter-\xef\xbf\xbdx.md", "manuscript/act-1.md"}));
  EXPECT_EQ(order_of(b, odd), "3000");
  r = reorder(b, "manuscript/chapter-1.md", "manuscript/act-1.md", "after");
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(order_of(b, odd), "2000");
  r = b.request("move_manuscript_entry",
                {{"sourcePath", "manuscript/chapter-3.md"}, {"targetParentPath", "manuscript/act-1.md"}});
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_TRUE(b.exists(odd));
}

// Every check that can refuse a reorder runs before its first write: a story.yml that cannot
// be decoded fails the drop, names the file, and changes nothing at all.
TEST(OrderFaults, ARefusedReorderChangesNothing) {
  ThreeActs b;
  const std::string story = std::string("schema_version: 1\ntitle: caf\xe9\nmanuscript_order: []\n");
  b.write("story.yml", story);
  std::map<std::string, std::string> before;
  for (const auto& p : manuscript_rows(b)) before[p] = b.read(p);
  for (const auto& [source, target] : std::vector<std::pair<std::string, std::string>>{
           {"manuscript/act-1/chapter-2.md", "manuscript/act-3/chapter-5.md"},  // across folders
           {"manuscript/act-3/chapter-5.md", "manuscript/act-3/chapter-4.md"},  // within one
           {"manuscript/act-3.md", "manuscript/act-1.md"}}) {
    auto r = reorder(b, source, target, "before");
    EXPECT_FALSE(r.ok) << source;
    EXPECT_EQ(r.payload, "Could not read story.yml: stream did not contain valid UTF-8") << source;
  }
  EXPECT_EQ(b.read("story.yml"), story);
  for (const auto& [p, text] : before) EXPECT_EQ(b.read(p), text) << p;
  auto n = b.request("normalize_manuscript_sequence", json::Value::object());
  EXPECT_EQ(n.payload, "Could not read story.yml: stream did not contain valid UTF-8");
  EXPECT_EQ(b.read("story.yml"), story);
}

}  // namespace
}  // namespace voz::mtest
