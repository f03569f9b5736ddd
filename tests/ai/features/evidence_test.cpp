// Progress texts and the evidence record kept of each advisor tool call.
#include <gtest/gtest.h>

#include "ai/features/advisor_progress.hpp"

namespace voz::advtest {
namespace {

// The name is trimmed and just its first letter is raised: " flex " reads as Flex, while FLEX
// keeps the capitals it came with.
TEST(AdvisorProgressText, ProviderPhases) {
  EXPECT_EQ(ai::managed_ai_progress_message(std::string(" flex "), "started"), "Reading with Flex...");
  EXPECT_EQ(ai::managed_ai_progress_message(std::string("FLEX"), "started"), "Reading with FLEX...");
  EXPECT_EQ(ai::managed_ai_progress_message(std::string("fast"), "continued"),
            "Fast accepted the request. Reading returned context...");
  EXPECT_EQ(ai::managed_ai_progress_message(std::nullopt, "accepted"), "Managed AI request went through.");
  // A name of blanks counts as no name, so it gets the same Managed AI wording as the nullopt case
  // above.
  EXPECT_EQ(ai::managed_ai_progress_message(std::string("  "), "finalizing"), "Managed AI is drafting the answer...");
  // An unrecognised phase falls to a general sentence, and there the name stays as given, without
  // a capital.
  EXPECT_EQ(ai::managed_ai_progress_message(std::string("priority"), "other"), "priority is working...");
}

TEST(AdvisorProgressText, ToolPhases) {
  EXPECT_EQ(ai::advisor_tool_progress_message("get_book", "started", std::nullopt), "Reading local context...");
  EXPECT_EQ(ai::advisor_tool_progress_message("get_book", "finished", std::nullopt), "Read local context.");
  // A blank detail counts as none: the sentence ends in a full stop instead of a colon with
  // nothing after it.
  EXPECT_EQ(ai::advisor_tool_progress_message("get_style_context", "finished", std::string("  ")), "Read style guide.");
  EXPECT_EQ(ai::advisor_tool_progress_message("get_manuscript_context", "finished", std::string(" 2 found ")),
            "Read manuscript: 2 found");
  EXPECT_EQ(ai::advisor_tool_progress_message("search_codex", "failed",
                                              std::string("search_codex was called without a non-empty query.")),
            "Could not read Codex search results: search_codex was called without a non-empty query.");
  // A failure text needs a reason after its colon, so an absent detail is replaced by "tool
  // failed".
  EXPECT_EQ(ai::advisor_tool_progress_message("propose_codex_create", "failed", std::nullopt),
            "Could not read canon proposal: tool failed");
  EXPECT_EQ(ai::advisor_tool_progress_message("search_research", "started", std::nullopt), "Reading local context...");
}

TEST(AdvisorEvidence, RecordFromOutput) {
  struct Case {
    const char* what;
    json::Value output;
    const char* kind;
    json::Value summary;
  };
  // Kind and summary are chosen separately. In the first row proposedMarkdown decides the kind,
  // yet the summary still counts the empty results list.
  const std::vector<Case> cases = {
      {"proposal wins over results",
       {{"proposedMarkdown", "x"}, {"type", "codex_update"}, {"results", json::Value::array()}},
       "proposal",
       "0 search results"},
      {"one search result", {{"results", json::Value::array({1})}}, "search", "1 search result"},
      {"three results", {{"results", json::Value::array({1, 2, 3})}}, "search", "3 search results"},
      {"one entry", {{"entries", json::Value::array({1})}}, "list", "1 entry listed"},
      {"two entries", {{"entries", json::Value::array({1, 2})}}, "list", "2 entries listed"},
      {"contexts", {{"contexts", json::Value::array({1, 2})}}, "manuscript", "2 manuscript contexts returned"},
      {"missing", {{"missing", true}, {"message", " Not\n\tthere "}}, "missing", "Not there"},
      {"lookup", {{"missing", false}, {"sourceExcerpt", "She knows."}}, "lookup", "She knows."},
      {"blank message falls to summary", {{"message", "   "}, {"summary", "Harbor pilot"}}, "result", "Harbor pilot"},
      {"array output", json::Value::array({1}), "result", nullptr},
      {"text output", "plain", "result", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = ai::advisor_evidence_tool_call({"call_1", "search_codex", R"({"query":"x"})"}, c.output, "ok");
    EXPECT_EQ(r.resultKind, c.kind) << c.what;
    EXPECT_EQ(c.summary.is_null() ? json::Value() : json::Value(*r.summary), c.summary) << c.what;
    // For these rows the comparison above is null against null and would pass whatever the record
    // holds, so the absent summary needs its own check.
    if (c.summary.is_null()) {
      EXPECT_FALSE(r.summary) << c.what;
    }
  }

  // The camelCase entryType wins over entry_type, and values of the wrong type are ignored: the
  // number in path gives no path, and the string in missing leaves that flag false.
  const auto full = ai::advisor_evidence_tool_call({"c", "get_character_context", "[1,2]"},
                                                   {{"entryType", " character "},
                                                    {"entry_type", "ignored"},
                                                    {"name", ""},
                                                    {"requestedName", "Aria"},
                                                    {"title", " Summary "},
                                                    {"path", 5},
                                                    {"missing", "yes"}},
                                                   "ok");
  EXPECT_EQ(full.arguments, json::Value::array({1, 2}));
  EXPECT_EQ(full.entryType, "character");
  EXPECT_FALSE(full.name);  // the first text key chosen is blank: no fallback
  EXPECT_EQ(full.title, "Summary");
  EXPECT_FALSE(full.path);
  EXPECT_FALSE(full.missing);
  // Here entry_type counts because entryType is absent, and query supplies the name. Arguments
  // that are not JSON become an empty object, so the call still gets its record.
  const auto snake =
      ai::advisor_evidence_tool_call({"c", "t", "not json"}, {{"entry_type", "place"}, {"query", " q "}}, "ok");
  EXPECT_EQ(snake.arguments, json::Value::object());
  EXPECT_EQ(snake.entryType, "place");
  EXPECT_EQ(snake.name, "q");
  // Absent texts are written as null rather than dropped, and the call id "c" does not appear in
  // the record.
  EXPECT_EQ(rec::to_compact(snake),
            R"({"toolName":"t","arguments":{},"status":"ok","resultKind":"result","entryType":"place","name":"q",)"
            R"("title":null,"path":null,"missing":false,"summary":null})");
}

TEST(AdvisorEvidence, ShortenedText) {
  const std::string a300(300, 'a');
  // The three dots come on top of the 220 characters kept, so the result is 223 long. A text of
  // exactly 220 passes unchanged.
  EXPECT_EQ(ai::truncate_advisor_evidence_text(a300), std::string(220, 'a') + "...");
  EXPECT_EQ(ai::truncate_advisor_evidence_text(std::string(220, 'b')), std::string(220, 'b'));
  EXPECT_EQ(ai::truncate_advisor_evidence_text("  one\n\ttwo \u3000 three  "), "one two three");
  std::string accents;
  for (int i = 0; i < 230; ++i) accents += "\u00e9";
  const std::string cut = ai::truncate_advisor_evidence_text(accents);
  // The limit counts characters, not bytes. Each accented letter takes two bytes, so 230 of them
  // are cut to 220, which is 440 bytes plus 3 for the dots, and no letter is split.
  EXPECT_EQ(cut.size(), 220u * 2 + 3);
}

}  // namespace
}  // namespace voz::advtest
