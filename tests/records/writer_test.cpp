// The record writer: number forms, escapes, layouts and conversion to JSON values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/record.hpp"
#include "records/results/preferences.hpp"

namespace voz::wtest {

// Pins the exact text the record writer produces, from single numbers and strings up to whole
// records. Entry mixes required, omitted, nullable, floating, 128-bit and list fields, so one
// record shows how each is written in the compact and the indented layout. The last test reads
// preferences, writes them and reads them back, which holds reader and writer to the same form.
struct Entry {
  std::string title;
  std::optional<std::string> shortDescription;
  std::optional<std::string> image;
  double scrollTop = 0;
  std::uint32_t widthPercent = 0;
  float ratio = 0;
  unsigned __int128 durationMs = 0;
  std::vector<std::string> tags;
};
VOZ_RECORD(Entry, VOZ_REQ(title), VOZ_OPT(shortDescription).omit_when_none(), VOZ_OPT(image), VOZ_REQ(scrollTop),
           VOZ_REQ(widthPercent), VOZ_REQ(ratio), VOZ_REQ(durationMs), VOZ_REQ(tags))

std::string f64(double v) {
  std::string s;
  json::write_f64(s, v);
  return s;
}
std::string f32(float v) {
  std::string s;
  json::write_f32(s, v);
  return s;
}

TEST(RecordWriter, FloatForms) {
  // The cases sit on both sides of each switch to exponent form: 1e15 prints its digits and 1e16
  // does not, 0.00001 stays plain and 0.000001 becomes 1e-6. NaN and the infinities have no JSON
  // number, so they become null.
  const std::pair<double, const char*> cases[] = {
      {17, "17.0"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {1e21, "1e21"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {0, "0.0"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {INFINITY, "null"},
      {-INFINITY, "null"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(f64(v), text) << v;
  // single precision keeps its own shortest form
  EXPECT_EQ(f32(0.1f), "0.1");
  EXPECT_EQ(f32(16777216.0f), "16777216.0");
  // Single precision turns to an exponent sooner: 1e13f is already short here, while the double
  // 1e15 above is written out.
  EXPECT_EQ(f32(1e13f), "1e13");
}

TEST(RecordWriter, StringEscapesAndInvalidUtf8) {
  std::string s;
  // The length 38 counts bytes, with two for the accented letter, and must change with the
  // literal.
  json::write_string(s, std::string("q\" b\\ t\t n\n r\r f\f b\b x\x01 del\x7f /slash \xC3\xA9", 38));
  EXPECT_EQ(s, "\"q\\\" b\\\\ t\\t n\\n r\\r f\\f b\\b x\\u0001 del\x7f /slash \xC3\xA9\"");
  std::string bad;
  // The literal is split because "b" is a hex digit and would otherwise join the \xFF escape. The
  // stray FF and the cut-off C3 each become one U+FFFD.
  json::write_string(bad, std::string("a\xFF"
                                      "b\xC3",
                                      4));
  EXPECT_EQ(bad,
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"");
  std::string surrogate;
  json::write_string(surrogate, "\xED\xA0\x80");  // an encoded surrogate is not UTF-8
  EXPECT_EQ(surrogate.find("\xED\xA0\x80"), std::string::npos);
}

TEST(RecordWriter, CompactAndIndentedLayouts) {
  Entry e;
  e.title = "T";
  e.scrollTop = 120;
  e.widthPercent = 50;
  e.ratio = 0.5f;
  // The cast comes before the shift, since an int cannot be shifted by 100. The result does not
  // fit in 64 bits.
  e.durationMs = static_cast<unsigned __int128>(1) << 100;
  // Two empty optionals differ here: shortDescription loses its key, image is written as null.
  EXPECT_EQ(
      rec::to_compact(e),
      R"({"title":"T","image":null,"scrollTop":120.0,"widthPercent":50,"ratio":0.5,"durationMs":1267650600228229401496703205376,"tags":[]})");
  e.shortDescription = "s";
  e.tags = {"a"};
  EXPECT_EQ(rec::to_pretty(e),
            "{\n  \"title\": \"T\",\n  \"shortDescription\": \"s\",\n  \"image\": null,\n  \"scrollTop\": 120.0,\n"
            "  \"widthPercent\": 50,\n  \"ratio\": 0.5,\n  \"durationMs\": 1267650600228229401496703205376,\n"
            "  \"tags\": [\n    \"a\"\n  ]\n}");
}

TEST(RecordWriter, ValuesHoldKeysInByteOrder) {
  Entry e;
  e.title = "T";
  // Going through a Value loses the declared field order: durationMs, declared seventh, comes
  // first.
  json::Value v = rec::to_value(e);
  EXPECT_EQ(json::to_compact(v),
            R"({"durationMs":0,"image":null,"ratio":0.0,"scrollTop":0.0,"tags":[],"title":"T","widthPercent":0})");
}

TEST(RecordWriter, PreferencesRoundTrip) {
  auto text =
      R"({"documentFontSizePx":20,"aiMonthlyBudgetUsd":5,"aiModelPricing":[{"provider":"openai","model":"m"}]})";
  auto p = rec::read_text<records::EditorPreferences>(text);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->documentFontSizePx, 20);
  // The text does not name this field, so the 24 entries come from the record's defaults.
  EXPECT_EQ(p->proseAnnotationTypes.size(), 24u);
  std::string out = rec::to_compact(*p);
  EXPECT_NE(out.find(R"("aiMonthlyBudgetUsd":5.0)"), std::string::npos);
  EXPECT_NE(
      out.find(
          R"({"provider":"openai","model":"m","inputPerMillion":null,"outputPerMillion":null,"cachedInputPerMillion":null,"reasoningOutputPerMillion":null})"),
      std::string::npos);
  auto again = rec::read_text<records::EditorPreferences>(rec::to_pretty(*p));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *p);
  // the array form: an empty array is the default record; a short price entry fails
  auto empty = rec::read_value<records::EditorPreferences>(json::Value::array());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, records::EditorPreferences{});
  // An entry in array form must have all six elements, although the object form above accepted the
  // same two fields.
  auto shortEntry = rec::read_value<records::EditorPreferences>(*json::parse(R"({"aiModelPricing":[["openai","m"]]})"));
  EXPECT_EQ(shortEntry.error(), "invalid length 2, expected struct AIModelPricingPreference with 6 elements");
  auto noHex = rec::read_value<records::EditorPreferences>(
      *json::parse(R"({"proseAnnotationTypes":[{"code":"a","meaning":"b","colorName":"c"}]})"));
  EXPECT_EQ(noHex.error(), "missing field `hex`");
}

}  // namespace voz::wtest
