// The record reader: both JSON forms, every field kind, and the exact error texts.
#include <gtest/gtest.h>

#include "records/record.hpp"
#include "records/requests/manuscript.hpp"
#include "records/requests/project.hpp"

namespace voz::rtest {

using records::CreateManuscriptUnitRequest;
using records::ManuscriptDropPosition;
using records::SaveMarkdownDocumentRequest;

// Checks how JSON becomes a record and the exact text of each refusal. Small records declared with
// VOZ_RECORD cover the field kinds, and two real request types cover the object and array forms.
// Most cases parse the text first and pass the value to read_value, through read_error when a
// failure is expected; others give the text straight to read_text. The two paths differ: a parsed
// object is read in byte order of its keys and its errors carry no position, while text is read in
// the order written and errors end in a line and column.
struct OneField {
  std::string projectPath;
};
// A record with a single field is needed to see the singular "1 element" in the length error.
VOZ_RECORD(OneField, VOZ_REQ(projectPath))

struct Numbers {
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::uint64_t limit = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
  float f32 = 0;
  bool flag = false;
};
// The limit field is stored as a 64-bit integer like u64, but as_usize makes its errors say usize:
// -3 gives "expected usize" where u64 gives "expected u64". The order of the fields here is also
// their order in the array form.
VOZ_RECORD(Numbers, VOZ_DEF(u16, 0), VOZ_DEF(u32, 0), VOZ_DEF(u64, 0), VOZ_DEF(limit, 0).as_usize(), VOZ_DEF(i32, 0),
           VOZ_DEF(i64, 0), VOZ_DEF(f64, 0.0), VOZ_DEF(f32, 0.0f), VOZ_DEF(flag, false))

struct Drop {
  ManuscriptDropPosition position = ManuscriptDropPosition::Before;
};
VOZ_RECORD(Drop, VOZ_REQ(position))

struct Codex {
  std::string name;
  std::string shortDescription;
  std::vector<std::string> tags;
  std::optional<bool> global;
};
// Both description and shortDescription fill the same field. The optional global comes last on
// purpose for the array test, where it cannot be left off although the defaulted fields before it
// can.
VOZ_RECORD(Codex, VOZ_REQ(name), VOZ_DEF(shortDescription, "").with_alias("description"),
           VOZ_DEF(tags, std::vector<std::string>{}), VOZ_OPT(global))

struct Free {
  json::Value metadata;
  std::map<std::string, std::string> sections;
};
// The extra parentheses keep the comma inside the map type from splitting the macro argument in
// two.
VOZ_RECORD(Free, VOZ_REQ(metadata), VOZ_DEF(sections, (std::map<std::string, std::string>{})))

template <class T>
std::string read_error(const char* text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  auto r = rec::read_value<T>(*v);
  EXPECT_FALSE(r.ok()) << text;
  // If the read succeeds, a marker is returned instead of asking a good result for its error, so
  // the caller's comparison fails with readable output.
  return r.ok() ? std::string("<read>") : r.error();
}

struct Case {
  const char* json;
  const char* error;
};

TEST(RecordReader, ObjectFormErrors) {
  // Missing fields are reported in declared order, so {} names projectPath. Refused values are met
  // in byte order of the keys: with projectPath 2 and markdown 1 the error quotes 1, because
  // "markdown" sorts first. Key names are case-sensitive, so ProjectPath counts as an unknown key
  // and the real field is still missing.
  const Case cases[] = {
      {R"({"projectPath":"/p","relativePath":"a.md"})", "missing field `markdown`"},
      {R"({})", "missing field `projectPath`"},
      {R"({"ProjectPath":"/p","relativePath":"a","markdown":""})", "missing field `projectPath`"},
      {R"({"projectPath":2,"markdown":1})", "invalid type: integer `1`, expected a string"},
      {R"({"markdown":null})", "invalid type: null, expected a string"},
      {R"({"relativePath":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"relativePath":[1]})", "invalid type: sequence, expected a string"},
      {R"({"relativePath":{"a":1}})", "invalid type: map, expected a string"},
      {R"({"relativePath":2.5})", "invalid type: floating point `2.5`, expected a string"},
      {R"({"relativePath":5,"projectPath":"x"})", "invalid type: integer `5`, expected a string"},
      {R"("a \"quoted\" text")",
       "invalid type: string \"a \\\"quoted\\\" text\", expected struct SaveMarkdownDocumentRequest"},
      {R"(null)", "invalid type: null, expected struct SaveMarkdownDocumentRequest"},
      {R"(7)", "invalid type: integer `7`, expected struct SaveMarkdownDocumentRequest"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<SaveMarkdownDocumentRequest>(c.json), c.error) << c.json;
}

TEST(RecordReader, ObjectFormAcceptsUnknownKeysAndOptionals) {
  auto v = json::parse(R"({"projectPath":"/p","relativePath":"a.md","markdown":"","extra":{"deep":[1,{"x":null}]}})");
  auto r = rec::read_value<SaveMarkdownDocumentRequest>(*v);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->markdown, "");

  // A null parentPath and an absent afterPath both read as empty.
  auto c = rec::read_value<CreateManuscriptUnitRequest>(
      *json::parse(R"({"projectPath":"p","unitType":"chapter","parentPath":null})"));
  ASSERT_TRUE(c.ok());
  EXPECT_FALSE(c->parentPath);
  EXPECT_FALSE(c->afterPath);
  // An empty string is a value, so afterPath is set here, unlike with null.
  auto e = rec::read_value<CreateManuscriptUnitRequest>(
      *json::parse(R"({"projectPath":"p","unitType":"x","afterPath":""})"));
  ASSERT_TRUE(e.ok());
  ASSERT_TRUE(e->afterPath);
  EXPECT_EQ(*e->afterPath, "");
  EXPECT_EQ(read_error<CreateManuscriptUnitRequest>(R"({"projectPath":"p","unitType":"x","parentPath":0})"),
            "invalid type: integer `0`, expected a string");
}

TEST(RecordReader, ArrayForm) {
  // When elements run out, the length in the error is the index of the first field that could not
  // be filled. Too many elements is a different error, which gives the full count of 5. A refused
  // element is reported before any shortage: the 1 in the last row wins.
  const Case cases[] = {
      {R"(["a","b","c","d","e"])", "invalid length 5, expected fewer elements in array"},
      {R"(["a","b"])", "invalid length 2, expected struct SaveMarkdownDocumentRequest with 4 elements"},
      {R"([])", "invalid length 0, expected struct SaveMarkdownDocumentRequest with 4 elements"},
      {R"(["a",1,"c"])", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<SaveMarkdownDocumentRequest>(c.json), c.error) << c.json;
  // the base revision, added later, may be left off the end: older callers still save
  auto older = rec::read_value<SaveMarkdownDocumentRequest>(*json::parse(R"(["/p","a.md","text"])"));
  ASSERT_TRUE(older.ok()) << older.error();
  EXPECT_FALSE(older->baseRevision);
  auto based = rec::read_value<SaveMarkdownDocumentRequest>(*json::parse(R"(["/p","a.md","text","r"])"));
  ASSERT_TRUE(based.ok()) << based.error();
  EXPECT_EQ(based->baseRevision, "r");
  // The fourth element, afterPath, may be null but not left off, unlike baseRevision above. The
  // same array with a closing null is read below.
  EXPECT_EQ(read_error<CreateManuscriptUnitRequest>(R"(["/p",null,"chapter"])"),
            "invalid length 3, expected struct CreateManuscriptUnitRequest with 4 elements");
  EXPECT_EQ(read_error<OneField>(R"([])"), "invalid length 0, expected struct OneField with 1 element");
  auto ok = rec::read_value<CreateManuscriptUnitRequest>(*json::parse(R"(["/p",null,"chapter",null])"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->unitType, "chapter");
  // defaulted fields may be left off the end, optional ones may not
  auto codex = rec::read_value<Codex>(*json::parse(R"(["Ann"])"));
  EXPECT_EQ(codex.ok() ? std::string() : codex.error(), "invalid length 3, expected struct Codex with 4 elements");
  auto full = rec::read_value<Codex>(*json::parse(R"(["Ann","d",["x"],null])"));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->tags, std::vector<std::string>{"x"});
}

TEST(RecordReader, NumbersOfEveryWidth) {
  // A whole number outside the range is an invalid value, while a number written with a point or
  // exponent is an invalid type, even 17.0 or 1e3. 18446744073709551616 is one above the largest
  // 64-bit value, so it is parsed as floating point and reported that way. 9223372036854775808
  // still fits an unsigned integer, so for i64 it is a range error.
  const Case cases[] = {
      {R"({"u16":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"u16":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"u16":17.5})", "invalid type: floating point `17.5`, expected u16"},
      {R"({"u16":17.0})", "invalid type: floating point `17.0`, expected u16"},
      {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"u32":"1"})", "invalid type: string \"1\", expected u32"},
      {R"({"u64":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"u64":1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"u64":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"limit":-3})", "invalid value: integer `-3`, expected usize"},
      {R"({"limit":2.0})", "invalid type: floating point `2.0`, expected usize"},
      {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"i64":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"i64":-1.5})", "invalid type: floating point `-1.5`, expected i64"},
      {R"({"f64":"1"})", "invalid type: string \"1\", expected f64"},
      {R"({"f32":null})", "invalid type: null, expected f32"},
      {R"({"flag":null})", "invalid type: null, expected a boolean"},
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<Numbers>(c.json), c.error) << c.json;

  // Limits of the integer widths, which must be accepted. A floating field also takes a whole
  // number, here 17.
  auto n = rec::read_value<Numbers>(*json::parse(
      R"({"u16":65535,"u32":4294967295,"u64":18446744073709551615,"i32":-2147483648,"i64":-9223372036854775808,"f64":17,"f32":0.1})"));
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(n->u16, 65535);
  EXPECT_EQ(n->u64, 18446744073709551615ULL);
  EXPECT_EQ(n->i64, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(n->f64, 17.0);
  EXPECT_EQ(n->f32, 0.1f);
  EXPECT_FALSE(n->flag);  // default
}

TEST(RecordReader, FirstFailureInByteOrderWinsOverMissingFields) {
  // uppercase sorts first; a refused value beats a missing field
  EXPECT_EQ(read_error<Numbers>(R"({"u16":"a","i32":"b"})"), "invalid type: string \"b\", expected i32");
  EXPECT_EQ(read_error<SaveMarkdownDocumentRequest>(R"({"markdown":3})"),
            "invalid type: integer `3`, expected a string");
}

TEST(RecordReader, Enumeration) {
  // A variant may be written as a string or as an object with one key whose value is null. The key
  // count is checked before the name, so an object with both variants fails on its size, and names
  // are matched with case.
  const Case cases[] = {
      {R"({"position":"inside"})", "unknown variant `inside`, expected `before` or `after`"},
      {R"({"position":"Before"})", "unknown variant `Before`, expected `before` or `after`"},
      {R"({"position":{}})", "invalid value: map, expected map with a single key"},
      {R"({"position":{"before":null,"after":null}})", "invalid value: map, expected map with a single key"},
      {R"({"position":{"before":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"position":{"under":null}})", "unknown variant `under`, expected `before` or `after`"},
      {R"({"position":1})", "invalid type: integer `1`, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<Drop>(c.json), c.error) << c.json;
  auto a = rec::read_value<Drop>(*json::parse(R"({"position":{"after":null}})"));
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->position, ManuscriptDropPosition::After);
  // Writing uses the string form, whichever form was read.
  EXPECT_EQ(rec::to_compact(*a), R"({"position":"after"})");
}

TEST(RecordReader, AliasAndFreeValues) {
  // The alias and the real name count as the same field, so giving both is a duplicate, and the
  // error uses the real name.
  EXPECT_EQ(read_error<Codex>(R"({"name":"A","description":"d","shortDescription":"s"})"),
            "duplicate field `shortDescription`");
  auto c = rec::read_value<Codex>(*json::parse(R"({"name":"A","description":"d"})"));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->shortDescription, "d");
  EXPECT_EQ(read_error<Codex>(R"({"name":"A","tags":["a",2]})"), "invalid type: integer `2`, expected a string");
  EXPECT_EQ(read_error<Codex>(R"({"name":"A","tags":"a"})"), "invalid type: string \"a\", expected a sequence");

  // For a free value null is content, not absence: the field is required, and it is satisfied here
  // but not by the empty object below.
  auto f = rec::read_value<Free>(*json::parse(R"({"metadata":null})"));
  ASSERT_TRUE(f.ok());
  EXPECT_TRUE(f->metadata.is_null());
  EXPECT_EQ(read_error<Free>(R"({})"), "missing field `metadata`");
  EXPECT_EQ(read_error<Free>(R"({"metadata":{},"sections":{"a":null}})"), "invalid type: null, expected a string");
  EXPECT_EQ(read_error<Free>(R"({"metadata":{},"sections":[]})"), "invalid type: sequence, expected a map");
}

TEST(RecordReader, TextFormPositionsDuplicatesAndSyntax) {
  // Columns count from 1, and column 0 stands for empty text. A missing field is reported at the
  // closing brace, column 38 in the first row, since only there is it known to be missing. An
  // array that is too long fails where the fifth element starts, column 18, as trailing characters
  // and not as a length error.
  const Case cases[] = {
      {R"({"projectPath":"a","relativePath":"b"})", "missing field `markdown` at line 1 column 38"},
      {"{\n  \"projectPath\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 18"},
      {R"({"projectPath":"a","projectPath":"b"})", "duplicate field `projectPath` at line 1 column 33"},
      {R"({"projectPath":"a","relativePath":"b","markdown":"c"} x)", "trailing characters at line 1 column 55"},
      {R"(["a","b","c","d","e"])", "trailing characters at line 1 column 18"},
      {R"({"projectPath":)", "EOF while parsing a value at line 1 column 15"},
      {R"({"projectPath":"a")", "EOF while parsing an object at line 1 column 18"},
      {R"({"projectPath" "a"})", "expected `:` at line 1 column 16"},
      {R"({"projectPath":"a",})", "trailing comma at line 1 column 20"},
      {R"({"x": tru})", "expected ident at line 1 column 10"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto r = rec::read_text<SaveMarkdownDocumentRequest>(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
  // keys are taken in text order: the first refused value in the text is reported
  auto r = rec::read_text<Numbers>(R"({"u16":"a","i32":"b"})");
  EXPECT_EQ(r.error(), "invalid type: string \"a\", expected u16 at line 1 column 10");
  // a skipped member must still be well formed
  auto bad = rec::read_text<Numbers>(R"({"unknown":[1,}]})");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find(" at line 1 column "), std::string::npos);
}

TEST(RecordReader, NestingLimitIsAnErrorNotACrash) {
  // Without a depth limit, a parser that recurses per bracket could use up the stack on this
  // input.
  std::string deep(100000, '[');
  auto r = json::parse(deep);
  ASSERT_FALSE(r.ok());
  // rfind with position 0 tests for a prefix, so the text after the message is left open.
  EXPECT_EQ(r.error().rfind("recursion limit exceeded", 0), 0u) << r.error();
  // 128 levels must still parse, so a lower limit would fail here.
  std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(json::parse(ok).ok());
  // This string does not hide the rec namespace in the call below, because a name before :: is
  // looked up among namespaces, types and templates, not variables. Its 200 levels check that
  // read_text also limits depth inside a free value.
  std::string rec = R"({"metadata":)" + std::string(200, '[') + std::string(200, ']') + "}";
  auto f = rec::read_text<Free>(rec);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().rfind("recursion limit exceeded", 0), 0u);
}

TEST(RecordReader, ParsedArgumentObjectsKeepTheLastRepeatedKey) {
  auto v = json::parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(v.ok());
  // A repeated key is accepted when parsing to a value and the last one wins, whereas read_text
  // refuses a repeated record field as a duplicate.
  EXPECT_EQ((*v)["a"], 2);
}

}  // namespace voz::rtest
