// How the notes commands read their `request` records: optional and positional forms.
#include "tests/notes/fixture.hpp"

namespace voz::ntest {
namespace {

// The request is spliced in as raw JSON, so arrays and wrong types can be sent. The payload is
// returned for success and failure alike, and callers compare its text.
std::string answer(const std::string& command, const std::string& request_json) {
  auto r = testing::call(command, R"({"request":)" + request_json + "}");
  return r.payload;
}

TEST(NotesRequests, ReadingRules) {
  Book b;
  b.write("ch.md", "The cat.\n");
  // The encoded path brings its own quotes and escapes, so it is spliced in below without any
  // around it.
  const std::string p = json::to_compact(json::Value(b.path()));
  // Each fragment carries its trailing comma, so leaving the label out still gives valid JSON.
  // Null, absent and blank all end in the label of the code.
  const std::pair<std::string, std::string> label_forms[] = {{R"("label":null,)", "Point-of-view slip"},
                                                             {"", "Point-of-view slip"},
                                                             {R"("label":"  ",)", "Point-of-view slip"}};
  for (const auto& [label, expected] : label_forms) {
    auto r = testing::call("create_prose_annotation",
                           R"({"request":{"projectPath":)" + p + R"(,"documentPath":"ch.md","mark":"pov",)" + label +
                               R"("comment":"","selectedTextSnapshot":"cat","anchorStart":4,"anchorEnd":7,)"
                               R"("prefixText":"","suffixText":""}})");
    ASSERT_TRUE(r.ok) << r.payload;
    EXPECT_EQ(r.value()["label"], expected);
  }
  // An array fills the fields in order. The optional label may be absent after "a", "b" and "c",
  // so the first failure is the comment at index 4, which is the length reported. An object with a
  // wrong type fails at that value, before the fields still missing are looked at. No project "x"
  // is needed, since the arguments are refused first.
  const std::pair<std::string, std::string> failures[] = {
      {R"(["a","b","c"])", "invalid length 4, expected struct CreateProseAnnotationRequest with 10 elements"},
      {R"({"projectPath":"x","documentPath":"d","mark":"m","comment":""})", "missing field `selectedTextSnapshot`"},
      {R"({"projectPath":"x","documentPath":"d","mark":"m","comment":"","selectedTextSnapshot":"s","anchorStart":"1"})",
       "invalid type: string \"1\", expected i64"},
  };
  for (const auto& [req, message] : failures)
    EXPECT_EQ(answer("create_prose_annotation", req),
              "invalid args `request` for command `create_prose_annotation`: " + message);
  EXPECT_EQ(answer("list_prose_annotation_summaries", "[]"),
            "invalid args `request` for command `list_prose_annotation_summaries`: invalid length 0, expected struct "
            "ListProseAnnotationSummariesRequest with 1 element");
  // No optional field is passed over here, so the length reported is the number of elements given,
  // 2.
  EXPECT_EQ(answer("delete_image_layout", R"(["a","b"])"),
            "invalid args `request` for command `delete_image_layout`: invalid length 2, expected struct "
            "DeleteImageLayoutRequest with 3 elements");
  // captured notes read with only the required keys; the optional ones may be null
  auto r = testing::call(
      "create_captured_ai_chapter_note",
      R"({"request":{"projectPath":)" + p +
          R"(,"title":"T","boardMemberId":"i","boardMemberName":"N","assistantContent":"A","aiModel":null}})");
  EXPECT_TRUE(r.ok) << r.payload;
  // The title is required, and null does not stand for a missing string, unlike the aiModel above.
  EXPECT_EQ(
      answer("create_captured_ai_chapter_note",
             R"({"projectPath":"x","title":null,"boardMemberId":"i","boardMemberName":"N","assistantContent":"A"})"),
      "invalid args `request` for command `create_captured_ai_chapter_note`: invalid type: null, expected a string");
}

}  // namespace
}  // namespace voz::ntest
