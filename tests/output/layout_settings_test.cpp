// The layout normaliser's rules, the trim size, and the two settings commands with the file
// they keep.
#include <gtest/gtest.h>

#include <cmath>

#include "output/layout/settings.hpp"
#include "tests/output/fixture.hpp"

namespace voz::output {
namespace {

namespace fs = std::filesystem;

using json::Value;

Value parse(const std::string& text) { return json::parse(text).value(); }

// Builds an input holding a single key, so every other field is missing and takes its fallback. An
// empty section name puts the key at the top level; pick reads the result back by the same
// convention.
Value with(const std::string& section, const std::string& key, const Value& v) {
  Value in = Value::object();
  if (section.empty())
    in[key] = v;
  else
    in[section][key] = v;
  return in;
}

Value pick(const Value& settings, const std::string& section, const std::string& key) {
  return section.empty() ? settings.at(key) : settings.at(section).at(key);
}

// Feeds one field at a time through the normaliser and compares the result as compact JSON text,
// which tells 11.0 from 11 and a string from a number.
TEST(LayoutNormaliser, FieldRules) {
  struct Case {
    const char* section;
    const char* key;
    const char* given;  // JSON text; "<missing>" leaves the key out
    const char* expected;
  };
  // The rules differ mainly in what a bad value turns into. A font size of 0 isn't positive and
  // falls back to 11.0. A paragraph indent of -1 falls back to 1.25, while a missing one gives
  // 0.0. A page start loses its fraction and is held at 1 or more, so 2.7 gives 2.0 and 0.5 gives
  // 1.0. Numeric strings such as "1e1" are read, but a leading space makes " 12" invalid.
  const Case cases[] = {
      // positive rule
      {"typography", "fontSizePt", "0", "11.0"},
      {"typography", "fontSizePt", "-3", "11.0"},
      {"typography", "fontSizePt", "\"abc\"", "11.0"},
      {"typography", "fontSizePt", "<missing>", "11.0"},
      {"typography", "fontSizePt", "\"12\"", "12.0"},
      {"typography", "fontSizePt", "14", "14.0"},
      {"typography", "fontSizePt", "\" 12\"", "11.0"},
      {"typography", "fontSizePt", "\"NaN\"", "11.0"},
      {"typography", "fontSizePt", "\"1e1\"", "10.0"},
      {"margins", "top", "true", "0.75"},
      // non-negative rule: a missing value stays 0
      {"typography", "paragraphIndentIn", "<missing>", "0.0"},
      {"typography", "paragraphIndentIn", "-1", "1.25"},
      {"chapters", "spacingAfterPt", "<missing>", "0.0"},
      {"chapters", "spacingAfterPt", "\"-0.5\"", "18.0"},
      // page start rule
      {"pageNumbers", "startMainMatterAt", "2.7", "2.0"},
      {"pageNumbers", "startMainMatterAt", "0.5", "1.0"},
      {"pageNumbers", "startMainMatterAt", "-4", "1.0"},
      {"pageNumbers", "startMainMatterAt", "\"3\"", "3.0"},
      // choices are exact
      {"", "trimSizePreset", "\"A5\"", "\"6x9\""},
      {"", "trimSizePreset", "\"a5\"", "\"a5\""},
      {"margins", "unit", "\"MM\"", "\"in\""},
      {"margins", "unit", "\"mm\"", "\"mm\""},
      {"sceneBreak", "style", "\"custom\"", "\"custom\""},
      // free texts: one byte is enough, nothing is trimmed
      {"typography", "bodyFontFamily", "\"  \"", "\"  \""},
      {"typography", "bodyFontFamily", "\"\"", "\"Georgia\""},
      {"tableOfContents", "title", "7", "\"Contents\""},
      // booleans and their fallbacks
      {"chapters", "showChapterTitle", "\"false\"", "true"},
      {"chapters", "showChapterTitle", "false", "false"},
      {"pageNumbers", "frontMatterRoman", "<missing>", "true"},
      {"runningHeaders", "enabled", "<missing>", "true"},
      {"runningHeaders", "includeOnChapterStartPages", "1", "false"},
  };
  for (const Case& c : cases) {
    // The marker isn't JSON, so it must be caught before parse. The empty object leaves out the
    // whole section, not just the key.
    Value in = std::string(c.given) == "<missing>" ? Value::object() : with(c.section, c.key, parse(c.given));
    const Value out = normalize_book_layout_settings(in);
    EXPECT_EQ(json::to_compact(pick(out, c.section, c.key)), c.expected)
        << c.section << "." << c.key << " given " << c.given;
  }
}

TEST(LayoutNormaliser, CustomTrimSize) {
  struct Case {
    const char* given;
    const char* expected;
  };
  // Width and height must be JSON numbers here: "5" turns the whole size into null, though a font
  // size accepts "12". An unknown unit such as "cm" becomes "in" and the numbers stay as given,
  // without conversion.
  const Case cases[] = {
      {R"({"width": "5", "height": 8})", "null"},
      {R"({"width": 5, "height": 8, "unit": "cm"})", R"({"height":8.0,"unit":"in","width":5.0})"},
      {R"({"width": 148, "height": 210, "unit": "mm"})", R"({"height":210.0,"unit":"mm","width":148.0})"},
      {R"({"width": 5, "height": 0})", "null"},
      {"null", "null"},
      {"[5, 8]", "null"},
  };
  for (const Case& c : cases) {
    const Value out = normalize_book_layout_settings(with("", "customTrimSize", parse(c.given)));
    EXPECT_EQ(json::to_compact(out.at("customTrimSize")), c.expected) << c.given;
  }
  // without the key the normalised object still has it, as null
  EXPECT_TRUE(normalize_book_layout_settings(Value::object()).at("customTrimSize").is_null());
}

// Also covers input of the wrong type, both for the whole value and for a section: margins given
// as 5 still comes out as a full section.
TEST(LayoutNormaliser, WholeObjectShape) {
  // any value gives the complete object: 44 fields, keys sorted, numbers floating point
  for (const char* given : {"null", "\"text\"", "[]", "{}", "{\"unknown\": 1, \"margins\": 5}"}) {
    const Value out = normalize_book_layout_settings(parse(given));
    std::size_t fields = 0;
    // A section counts its own keys; a plain top-level value, such as trimSizePreset or the null
    // customTrimSize, counts as one.
    for (auto& [k, v] : out.items()) fields += v.is_object() ? v.size() : 1;
    EXPECT_EQ(fields, 44u) << given;
    EXPECT_EQ(out.size(), 10u) << given;
    EXPECT_FALSE(out.contains("unknown"));
  }
  const Value from_null = normalize_book_layout_settings(nullptr);
  EXPECT_EQ(from_null["pageNumbers"]["frontMatterRoman"], true);
  EXPECT_EQ(from_null["runningHeaders"]["enabled"], true);
  EXPECT_EQ(json::to_compact(from_null["pageNumbers"]["startMainMatterAt"]), "1.0");

  // the default object survives normalising except for the two documented differences
  Value expected = default_book_layout_settings();
  EXPECT_EQ(json::to_compact(expected["pageNumbers"]["startMainMatterAt"]), "1");
  EXPECT_FALSE(expected.contains("customTrimSize"));
  expected["customTrimSize"] = nullptr;
  expected["pageNumbers"]["startMainMatterAt"] = 1.0;
  // Compared as text so that 1 and 1.0 count as different.
  EXPECT_EQ(json::to_compact(normalize_book_layout_settings(default_book_layout_settings())),
            json::to_compact(expected));

  // an infinite size passes the positive rule and is written as null
  const Value inf = normalize_book_layout_settings(with("typography", "fontSizePt", "Infinity"));
  // JSON has no infinity, so the number is written as null. The string "NaN" differs: it fails the
  // positive test and gives 11.0.
  EXPECT_EQ(json::to_compact(inf["typography"]["fontSizePt"]), "null");
}

// trim_size gets the parsed settings directly, without the normaliser, so it has to cope with
// unknown presets and missing keys itself.
TEST(LayoutTrimSize, PresetsAndCustom) {
  struct Case {
    const char* settings;
    double width, height;
    const char* unit;
  };
  // An unknown or missing preset gives 6 x 9 in. A custom size falls back part by part: width 7
  // without a height gives 7 x 9, and an empty unit is kept because the key is present.
  const Case cases[] = {
      {R"({"trimSizePreset": "5x8"})", 5, 8, "in"},
      {R"({"trimSizePreset": "5.25x8"})", 5.25, 8, "in"},
      {R"({"trimSizePreset": "5.5x8.5"})", 5.5, 8.5, "in"},
      {R"({"trimSizePreset": "a5"})", 148, 210, "mm"},
      {R"({"trimSizePreset": "us-letter"})", 8.5, 11, "in"},
      {R"({"trimSizePreset": "custom", "customTrimSize": null})", 6, 9, "in"},
      {R"({"trimSizePreset": "custom", "customTrimSize": {"width": 7, "unit": ""}})", 7, 9, ""},
      {R"({"trimSizePreset": "B5"})", 6, 9, "in"},
      {"{}", 6, 9, "in"},
  };
  for (const Case& c : cases) {
    const TrimSize t = trim_size(parse(c.settings));
    // Exact comparison works for these doubles: 5.25, 5.5 and 8.5 have exact binary forms.
    EXPECT_EQ(t.width, c.width) << c.settings;
    EXPECT_EQ(t.height, c.height) << c.settings;
    EXPECT_EQ(t.unit, c.unit) << c.settings;
  }
}

TEST(LayoutCommands, DefaultsBeforeTheFirstSave) {
  otest::Book book;
  auto r = testing::call("get_book_layout_settings", Value{{"projectPath", book.path()}}.dump());
  ASSERT_TRUE(r.ok) << r.payload;
  const Value v = r.value();
  EXPECT_EQ(v["settingsPath"], (book.root / ".vozododer/layout-settings.json").string());
  // The answer before a save is the default object, not a normalised one, which would hold
  // customTrimSize as null.
  EXPECT_FALSE(v["settings"].contains("customTrimSize"));
  // the integer 1 of the default object is written as such
  EXPECT_NE(r.payload.find("\"startMainMatterAt\":1,"), std::string::npos) << r.payload;
  // Reading the defaults must not create the file.
  EXPECT_FALSE(book.exists(".vozododer/layout-settings.json"));
}

TEST(LayoutCommands, StoredFileIsReturnedAsItStandsOrReplacedWhenBroken) {
  otest::Book book;
  const Value args{{"projectPath", book.path()}};
  // An array is valid JSON, so it comes back unchanged: the read command doesn't normalise or
  // check the shape.
  book.write(".vozododer/layout-settings.json", "[]");
  auto r = testing::call("get_book_layout_settings", args.dump());
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["settings"], Value::array());

  // The text stops before its closing braces, so it doesn't parse and the defaults are returned
  // instead of an error.
  book.write(".vozododer/layout-settings.json", "{\"margins\": {\"top\": 1");
  r = testing::call("get_book_layout_settings", args.dump());
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["settings"], default_book_layout_settings());

  // a settings file that is a link out of the book is not followed
  const fs::path outside = book.home.root / "elsewhere.json";
  otest::write_text(outside, "{\"secret\": true}");
  // The regular file has to go first, since create_symlink fails when the path exists.
  fs::remove(book.root / ".vozododer/layout-settings.json");
  fs::create_symlink(outside, book.root / ".vozododer/layout-settings.json");
  r = testing::call("get_book_layout_settings", args.dump());
  // Unlike broken JSON, a link out of the book is an error and doesn't fall back to the defaults.
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.payload, "Layout settings path must stay inside the project.");
}

TEST(LayoutCommands, SaveStoresTheNormalisedObjectPretty) {
  otest::Book book;
  // One field needs converting, from "12" to 12.0, and one unknown key must be dropped, so both
  // show in the stored file and in the answer.
  auto r = book.request("save_book_layout_settings",
                        Value{{"settings", {{"typography", {{"fontSizePt", "12"}}}, {"extra", 1}}}});
  ASSERT_TRUE(r.ok) << r.payload;
  const std::string stored = book.read(".vozododer/layout-settings.json");
  // These 17 characters fix the two-space indent and the first key in sorted order.
  EXPECT_EQ(stored.substr(0, 17), "{\n  \"chapters\": {");
  EXPECT_NE(stored.back(), '\n');
  EXPECT_NE(stored.find("\"fontSizePt\": 12.0"), std::string::npos);
  // top-level keys in byte order, and inside margins too
  std::vector<std::size_t> at;
  for (const char* k :
       {"\"chapters\"", "\"customTrimSize\"", "\"export\"", "\"margins\"", "\"pageNumbers\"", "\"runningHeaders\"",
        "\"sceneBreak\"", "\"tableOfContents\"", "\"trimSizePreset\"", "\"typography\""})
    at.push_back(stored.find(std::string("\n  ") + k));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.front() != std::string::npos) << stored;
  const std::size_t margins = stored.find("\"margins\": {");
  // The search starts at the margins section, and the expected text spans line breaks, so it
  // checks order, indent and values together.
  EXPECT_NE(stored.find("\"bottom\": 0.75,\n    \"inside\": 0.75,\n    \"outside\": 0.75,\n    \"top\": 0.75,\n    "
                        "\"unit\": \"in\"",
                        margins),
            std::string::npos);
  // the answer holds the same object; reading gives it back
  auto got = testing::call("get_book_layout_settings", Value{{"projectPath", book.path()}}.dump());
  // The save command's answer and a later read must agree, so a caller can use the answer without
  // reading again.
  EXPECT_EQ(got.value()["settings"], r.value()["settings"]);
  EXPECT_FALSE(r.value()["settings"].contains("extra"));
}

TEST(LayoutCommands, RequestErrors) {
  otest::Book book;
  auto r = book.request("save_book_layout_settings", Value::object());
  EXPECT_EQ(r.payload, "invalid args `request` for command `save_book_layout_settings`: missing field `settings`");
  // A null settings value counts as present and is accepted, whereas leaving the key out is a
  // request error.
  r = book.request("save_book_layout_settings", Value{{"settings", nullptr}});
  EXPECT_TRUE(r.ok) << r.payload;
  // The folder doesn't exist, so the read command must fail here and not answer with defaults as
  // it does for a book without a settings file.
  r = testing::call("get_book_layout_settings", Value{{"projectPath", (book.root / "nope").string()}}.dump());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.payload.find("Project path is not a directory"), std::string::npos) << r.payload;
}

}  // namespace
}  // namespace voz::output
