// Editor positions and image layouts: one row per document (and image source), stored as the
// editor reports them, normalised and guarded.
#include "tests/notes/fixture.hpp"

namespace voz::ntest {
namespace {

// The fixed offsets are part of the tests: an anchor of 2 is in range, while a head of -1 gives
// each accepted save a negative value to be raised to 0.
json::Value position(const std::string& doc, long long cursor, double scroll, const std::string& mode = "source") {
  return {{"documentPath", doc},       {"mode", mode},
          {"cursorOffset", cursor},    {"selectionAnchorOffset", 2},
          {"selectionHeadOffset", -1}, {"viewportAnchorOffset", 40},
          {"scrollTop", scroll}};
}

TEST(DocumentPositions, SavedClampedReplacedAndRead) {
  Book b;
  // Four things are off at once here: a backslash path, a negative cursor, a negative scroll and
  // an empty mode. The first three come back corrected, while the empty mode is kept as it is.
  auto saved = b.ok("save_document_position", position("manuscript\\ch.md", -5, -1.5, ""));
  EXPECT_EQ(saved["documentPath"], "manuscript/ch.md");
  EXPECT_EQ(saved["cursorOffset"], 0);
  EXPECT_EQ(saved["selectionHeadOffset"], 0);
  EXPECT_EQ(saved["viewportAnchorOffset"], 40);
  EXPECT_EQ(saved["mode"], "");
  // Goes past ok() because the raw answer text is needed below, not only the parsed value.
  auto read =
      testing::call("get_document_position",
                    json::Value{{"request", {{"projectPath", b.path()}, {"documentPath", "manuscript/ch.md"}}}}.dump());
  EXPECT_EQ(read.value(), saved);
  // A scroll of -1.5 is stored as 0, and the text must still spell it 0.0. Comparing parsed
  // numbers might not tell 0 from 0.0.
  EXPECT_NE(read.payload.find("\"scrollTop\":0.0,"), std::string::npos) << read.payload;

  // a second save replaces the row; a projectPath inside the book reaches the same database
  fs::create_directories(b.root / "manuscript");
  // Book::call leaves a projectPath that is already in the request alone, so the command gets the
  // subfolder and has to find the book above it. The folder must exist first, hence the
  // create_directories call.
  auto inside = position("manuscript/ch.md", 12, 120, "preview");
  inside["projectPath"] = (b.root / "manuscript").string();
  auto again = b.ok("save_document_position", inside);
  EXPECT_EQ(again["cursorOffset"], 12);
  EXPECT_EQ(again["scrollTop"], 120.0);
  // One row after two saves: the backslash spelling of the first and the slash spelling of the
  // second came to the same key.
  EXPECT_EQ(b.count("SELECT count(*) FROM document_positions"), 1);
  // A leading "./" is not folded into the stored key, so this is a valid request that finds no row
  // and answers null, not an error.
  EXPECT_TRUE(b.ok("get_document_position", {{"documentPath", "./manuscript/ch.md"}}).is_null());

  EXPECT_EQ(b.error("save_document_position", position("../ch.md", 1, 1)),
            "Document path must stay inside the project.");
  EXPECT_EQ(b.error("get_document_position", {{"documentPath", "/etc/passwd"}}),
            "Document path must stay inside the project.");
  // The refused save wrote nothing.
  EXPECT_EQ(b.count("SELECT count(*) FROM document_positions"), 1);
}

TEST(DocumentPositions, RequestReading) {
  Book b;
  auto no_scroll = position("a.md", 1, 0);
  no_scroll.erase("scrollTop");
  EXPECT_EQ(b.error("save_document_position", no_scroll),
            "invalid args `request` for command `save_document_position`: missing field `scrollTop`");
  auto fraction = position("a.md", 1, 0);
  // A fractional offset is refused, not cut down to 12.
  fraction["cursorOffset"] = 12.5;
  EXPECT_EQ(
      b.error("save_document_position", fraction),
      "invalid args `request` for command `save_document_position`: invalid type: floating point `12.5`, expected i64");
}

// The document is fixed, so rows made with this differ only by image source. The padded alt text
// puts trimming to work on each save.
json::Value layout(const std::string& src, const std::string& size, const std::string& align) {
  return {{"documentPath", "ch.md"},
          {"imageSrc", src},
          {"imageAlt", " A cat "},
          {"sizePreset", size},
          {"alignment", align}};
}

TEST(ImageLayouts, SavedNormalisedAndListedInSourceOrder) {
  Book b;
  // Padding and letter case are dropped from the size and alignment, and the backslash in the
  // source becomes a slash. That spelling is the row's key, so the next save with "assets/b.png"
  // has to land on this row.
  auto first = b.ok("upsert_image_layout", layout(" assets\\b.png ", " LARGE ", "Left"));
  EXPECT_EQ(first["imageSrc"], "assets/b.png");
  EXPECT_EQ(first["imageAlt"], "A cat");
  EXPECT_EQ(first["sizePreset"], "large");
  EXPECT_EQ(first["widthPercent"], 80);
  EXPECT_EQ(first["alignment"], "left");
  EXPECT_TRUE(first["caption"].is_null());

  auto req = layout("assets/b.png", "Full", "right");
  req["caption"] = "  Night  ";
  req["widthPercent"] = 5;  // no such key: the width follows the preset
  auto second = b.ok("upsert_image_layout", req);
  // Saving over an existing layout updates it in place: the id and creation time stay, while the
  // width goes from 80 for large to 100 for full.
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(second["createdAt"], first["createdAt"]);
  EXPECT_EQ(second["widthPercent"], 100);
  EXPECT_EQ(second["caption"], "Night");
  // A web address is accepted as a source and stored unchanged, unlike the absolute path "/a.png"
  // refused below. A caption of blanks counts as no caption.
  auto blank = layout("https://example.com/a.png", "small", "center");
  blank["caption"] = "   ";
  EXPECT_TRUE(b.ok("upsert_image_layout", blank)["caption"].is_null());

  auto list = b.ok("list_image_layouts", {{"documentPath", "ch.md"}});
  // Asserted, not expected, because the next lines index into the list.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["imageSrc"], "assets/b.png");
  EXPECT_EQ(list[1]["imageSrc"], "https://example.com/a.png");
  // A document without layouts gives an empty array, not null.
  EXPECT_EQ(b.ok("list_image_layouts", {{"documentPath", "other.md"}}), json::Value::array());

  // The null byte case passes the length 7 explicitly; built from the bare literal, the string
  // would end at the null and become just "a".
  const std::pair<json::Value, std::string> refused[] = {
      {layout("a.png", "huge", "left"), "Image size must be small, medium, large, or full."},
      {layout("a.png", "small", "centre"), "Image alignment must be left, center, or right."},
      {layout("../a.png", "small", "left"), "Image source must stay inside the project."},
      {layout("/a.png", "small", "left"), "Image source must stay inside the project."},
      {layout(" \t ", "small", "left"), "Image source is required."},
      {layout(std::string("a\0b.png", 7), "small", "left"), "Image source cannot contain null bytes."},
      {[] {
         // layout() has no parameter for the document, so this case changes it afterwards. The
         // backslash shows that the guard also sees "..\" as leaving the project.
         auto l = layout("a.png", "small", "left");
         l["documentPath"] = "..\\x.md";
         return l;
       }(),
       "Document path must stay inside the project."},
  };
  for (const auto& [r, message] : refused) EXPECT_EQ(b.error("upsert_image_layout", r), message);
  EXPECT_EQ(b.count("SELECT count(*) FROM image_layouts"), 2);

  // The source is normalised before the lookup, so the backslash spelling deletes the
  // "assets/b.png" row. Deleting a source without a layout succeeds in the same way and removes
  // nothing.
  EXPECT_TRUE(b.ok("delete_image_layout", {{"documentPath", "ch.md"}, {"imageSrc", "assets\\b.png"}}).is_null());
  EXPECT_TRUE(b.ok("delete_image_layout", {{"documentPath", "ch.md"}, {"imageSrc", "none.png"}}).is_null());
  EXPECT_EQ(b.count("SELECT count(*) FROM image_layouts"), 1);
}

json::Value replace(const std::string& from, const std::string& to) {
  return {{"documentPath", "ch.md"}, {"oldImageSrc", from}, {"newImageSrc", to}, {"newImageAlt", " New alt "}};
}

TEST(ImageLayouts, ReplacingTheSourceCarriesTheLayout) {
  Book b;
  auto old = b.ok("upsert_image_layout", layout("old.png", "medium", "right"));
  // Both times are moved far into the past so that the checks below can tell a kept time from a
  // new one; two quick commands could otherwise get equal timestamps.
  b.db().exec("UPDATE image_layouts SET updated_at = '2000-01-01T00:00:00Z', created_at = '2000-01-01T00:00:00Z'");

  auto moved = b.ok("replace_image_layout_src", replace("old.png", "new.png"));
  EXPECT_EQ(moved["id"], old["id"]);
  EXPECT_EQ(moved["imageSrc"], "new.png");
  EXPECT_EQ(moved["imageAlt"], "New alt");
  EXPECT_EQ(moved["sizePreset"], "medium");
  EXPECT_EQ(moved["alignment"], "right");
  EXPECT_EQ(moved["createdAt"], "2000-01-01T00:00:00Z");
  EXPECT_NE(moved["updatedAt"], "2000-01-01T00:00:00Z");
  EXPECT_EQ(b.count("SELECT count(*) FROM image_layouts"), 1);

  // the same source: the row stays and takes the new alt text
  auto same = b.ok("replace_image_layout_src", replace("new.png", "new.png"));
  EXPECT_EQ(same["id"], old["id"]);
  EXPECT_EQ(same["imageAlt"], "New alt");

  // onto a source that has its own layout: that row keeps its id and takes the moved settings
  auto other = b.ok("upsert_image_layout", layout("other.png", "small", "left"));
  // There are two rows before this call. The moved settings turn other.png from small to medium
  // and the new.png row goes, which leaves one.
  auto merged = b.ok("replace_image_layout_src", replace("new.png", "other.png"));
  EXPECT_EQ(merged["id"], other["id"]);
  EXPECT_EQ(merged["sizePreset"], "medium");
  EXPECT_EQ(b.count("SELECT count(*) FROM image_layouts"), 1);

  // no layout under the old source: nothing written, null
  EXPECT_TRUE(b.ok("replace_image_layout_src", replace("missing.png", "fresh.png")).is_null());
  EXPECT_EQ(b.count("SELECT count(*) FROM image_layouts"), 1);
}

// The old row is removed and the new one written together: when writing the new one fails,
// the old layout is still there.
TEST(ImageLayouts, AFailedReKeyKeepsTheOldLayout) {
  Book b;
  b.ok("upsert_image_layout", layout("old.png", "medium", "right"));
  // db() opens only an existing database, so the save above has to come first. The trigger is
  // stored in the database file, so the command's own connection meets it too, and it fires for
  // boom.png alone.
  b.db().exec(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON image_layouts WHEN NEW.image_src = 'boom.png' "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  EXPECT_EQ(b.error("replace_image_layout_src", replace("old.png", "boom.png")), "refused by the test");
  auto list = b.ok("list_image_layouts", {{"documentPath", "ch.md"}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["imageSrc"], "old.png");
  EXPECT_EQ(list[0]["sizePreset"], "medium");
}

}  // namespace
}  // namespace voz::ntest
