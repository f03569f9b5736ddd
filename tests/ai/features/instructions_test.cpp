// The advisor's tool profiles and the instructions an advisor turn carries.
#include <gtest/gtest.h>

#include "ai/features/advisor_instructions.hpp"
#include "ai/transport/settings.hpp"

namespace voz::advtest {
namespace {

using ai::ChatToolProfile;

// Sets nothing but the persona id, so the profile test sees what that one field decides. An absent
// id and an empty one stay distinct here.
records::GenerateAIResponseRequest persona(std::optional<std::string> id) {
  records::GenerateAIResponseRequest r;
  r.personaId = std::move(id);
  return r;
}

// Null instructions leave the key out of the body altogether, which is how a test reaches the
// composer's default text. The model and input are checked afterwards because composing must leave
// them as they were.
std::string compose(const json::Value& instructions, ChatToolProfile profile) {
  json::Value body = {{"model", "gpt-5.5"}, {"input", "User:\nHi"}};
  if (!instructions.is_null()) body["instructions"] = instructions;
  ai::add_openai_advisor_instructions_to_body(body, profile);
  EXPECT_EQ(body["model"], "gpt-5.5");
  EXPECT_EQ(body["input"], "User:\nHi");
  return body["instructions"].get<std::string>();
}

// Moves on by one character after each match, so overlapping matches count too: "aaa" holds "aa"
// twice.
std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// The id is trimmed but its case matters: "  first-time-reader " finds its profile, while
// "First-Time-Reader" counts as unknown. Unknown, empty and absent ids all fall back to the
// developmental editor.
TEST(AdvisorProfiles, PersonaIds) {
  const std::vector<std::pair<std::optional<std::string>, ChatToolProfile>> cases = {
      {std::nullopt, ChatToolProfile::DevelopmentalEditor},
      {"", ChatToolProfile::DevelopmentalEditor},
      {"First-Time-Reader", ChatToolProfile::DevelopmentalEditor},
      {"somebody-else", ChatToolProfile::DevelopmentalEditor},
      {"  first-time-reader ", ChatToolProfile::FirstTimeReader},
      {"character-psychologist", ChatToolProfile::CharacterPsychologist},
      {"continuity-editor", ChatToolProfile::ContinuityEditor},
      {"worldbuilding-auditor", ChatToolProfile::WorldbuildingAuditor},
      {"writing-coach", ChatToolProfile::WritingCoach},
      {"developmental-editor", ChatToolProfile::DevelopmentalEditor},
  };
  for (const auto& [id, want] : cases)
    EXPECT_EQ(ai::request_chat_tool_profile(persona(id)), want) << (id ? *id : "<none>");
}

// The sizes are in bytes, so a non-ASCII character adds more than one. The composition tests reuse
// 1187, 622, 313 and 3366, so a text that changes length has to be updated there as well.
TEST(AdvisorInstructions, FixedTextLengths) {
  EXPECT_EQ(ai::advisor_quote_rule().size(), 1187u);
  EXPECT_EQ(ai::advisor_final_compliance_check().size(), 622u);
  EXPECT_EQ(ai::advisor_canon_tool_rules().size(), 3366u);
  EXPECT_EQ(ai::advisor_reading_rules().size(), 1665u);
  EXPECT_EQ(ai::advisor_persona_priorities(ChatToolProfile::DevelopmentalEditor).size(), 313u);
  EXPECT_EQ(ai::advisor_persona_priorities(ChatToolProfile::CharacterPsychologist).size(), 293u);
  EXPECT_EQ(ai::advisor_persona_priorities(ChatToolProfile::ContinuityEditor).size(), 297u);
  EXPECT_EQ(ai::advisor_persona_priorities(ChatToolProfile::WorldbuildingAuditor).size(), 291u);
  EXPECT_EQ(ai::advisor_persona_priorities(ChatToolProfile::WritingCoach).size(), 272u);
  EXPECT_TRUE(ai::advisor_persona_priorities(ChatToolProfile::FirstTimeReader).empty());
  EXPECT_EQ(ai::advisor_tool_budget_message(ChatToolProfile::FirstTimeReader).size(), 275u);
  EXPECT_EQ(ai::advisor_tool_budget_message(ChatToolProfile::WritingCoach).size(), 301u);
  // the sections stand after an empty line and end with one
  EXPECT_EQ(ai::advisor_canon_tool_rules().substr(0, 31), "\n\nUse manuscript context first.");
  // 3364 is the full length of 3366 less the two closing newlines. Because the section brings its
  // own blank lines, the composer joins its neighbours to it without a separator.
  EXPECT_EQ(ai::advisor_canon_tool_rules().substr(3364), "\n\n");
  EXPECT_EQ(ai::advisor_reading_rules().substr(1663), "\n\n");
}

TEST(AdvisorInstructions, DevelopmentalEditorComposition) {
  const std::string got = compose("You are the editor.", ChatToolProfile::DevelopmentalEditor);
  const std::string want = "You are the editor.\n\n" + std::string(ai::advisor_quote_rule()) +
                           "\n\n# Tool Use Guidance\n\nAdvisor tool profile: Developmental Editor\n\n" +
                           std::string(ai::advisor_persona_priorities(ChatToolProfile::DevelopmentalEditor)) +
                           std::string(ai::advisor_canon_tool_rules()) +
                           std::string(ai::advisor_final_compliance_check());
  EXPECT_EQ(got, want);
  // Each bare 2 is a blank line between parts. The two 19s are the opening sentence and the tool
  // heading, and 42 is the profile line. No 2 stands around 3366, whose newlines are already in
  // its length. The total is 5576.
  EXPECT_EQ(got.size(), 19u + 2 + 1187 + 2 + 19 + 2 + 42 + 2 + 313 + 3366 + 622);
  EXPECT_EQ(got.substr(got.size() - 622), ai::advisor_final_compliance_check());
}

TEST(AdvisorInstructions, FirstTimeReaderComposition) {
  // no instructions at all: the reader's own default
  const std::string got = compose(nullptr, ChatToolProfile::FirstTimeReader);
  // For the reader, the reading rules take the place of the profile line, the priorities and the
  // canon rules.
  EXPECT_EQ(got, "You are Vozododer's first-time reader.\n\n" + std::string(ai::advisor_quote_rule()) +
                     "\n\n# Tool Use Guidance" + std::string(ai::advisor_reading_rules()) +
                     std::string(ai::advisor_final_compliance_check()));
  EXPECT_EQ(got.find("Advisor tool profile"), std::string::npos);
  EXPECT_EQ(got.find("First-Time Reader"), std::string::npos);
  // any other kind of value counts as none
  EXPECT_EQ(compose(json::Value(42), ChatToolProfile::WritingCoach).substr(0, 42),
            "You are Vozododer's editorial assistant.\n\n");
}

TEST(AdvisorInstructions, PromptSectionsAreNotRepeated) {
  // The prompt already has all three sections the composer would add, plus a heading after the
  // check to show how far the cut reaches.
  const std::string prompt =
      "Persona.\n\n## Critical Manuscript Quote Rule\nQuote carefully.\n\n# Tool Use Guidance\nUse tools.\n\n"
      "# Final Compliance Check\n\n1. Old check.\n\n## After\nDropped too.";
  const std::string got = compose(prompt, ChatToolProfile::ContinuityEditor);
  EXPECT_EQ(count(got, "Critical Manuscript Quote Rule"), 1u);
  // The cut runs from the old check to the end of the text, not to the next heading, so the "##
  // After" section goes with it.
  EXPECT_EQ(got.find("Old check"), std::string::npos);
  EXPECT_EQ(got.find("Dropped too"), std::string::npos);
  // A prompt with its own tool guidance keeps it, and the added rules get a different heading so
  // that the two do not share one.
  EXPECT_NE(got.find("Use tools.\n\n# Local Tool Runtime Rules\n\nAdvisor tool profile: Continuity Editor\n\n"),
            std::string::npos);
  EXPECT_EQ(count(got, "# Final Compliance Check"), 1u);
  EXPECT_EQ(got.rfind("# Final Compliance Check"), got.size() - 622);

  // a check at the very start has no blank line before it and is kept; the new one comes last
  const std::string leading = compose("# Final Compliance Check\n\n1. Mine.", ChatToolProfile::WritingCoach);
  // Searching backwards from position 0 can match only at 0, so this is a starts-with test.
  EXPECT_EQ(leading.rfind("# Final Compliance Check\n\n1. Mine.", 0), 0u);
  EXPECT_EQ(count(leading, "# Final Compliance Check"), 2u);
  EXPECT_EQ(leading.rfind("# Final Compliance Check"), leading.size() - 622);

  // composing twice: one quote rule, one check at the end, a second tool section
  const std::string twice = compose(got, ChatToolProfile::ContinuityEditor);
  EXPECT_EQ(count(twice, "Critical Manuscript Quote Rule"), 1u);
  EXPECT_EQ(count(twice, "# Final Compliance Check"), 1u);
  // Each pass cuts the closing check and adds it anew, but the tool section is appended again. A
  // body should therefore go through the composer once.
  EXPECT_EQ(count(twice, "# Local Tool Runtime Rules"), 2u);
}

TEST(AdvisorInstructions, ComplianceCutAndContinuation) {
  // The blank line before the heading goes with the cut, while leading spaces stay.
  EXPECT_EQ(ai::instructions_without_final_compliance("  A\n\n# Final Compliance Check\nB"), "  A");
  // With no check to cut, trailing white space is still removed, and a no-break space counts as
  // white space.
  EXPECT_EQ(ai::instructions_without_final_compliance("A \u00a0\n\t"), "A");
  // One newline before the heading is not enough: without a blank line the heading is taken as
  // ordinary text.
  EXPECT_EQ(ai::instructions_without_final_compliance("A\n# Final Compliance Check"), "A\n# Final Compliance Check");

  json::Value body = {{"instructions", "kept"}};
  // An absent or blank continuation leaves the existing instructions alone; a non-blank one
  // replaces them, trimmed, instead of being added to them.
  ai::add_openai_advisor_continuation_instructions(body, std::nullopt);
  ai::add_openai_advisor_continuation_instructions(body, std::string(" \n "));
  EXPECT_EQ(body["instructions"], "kept");
  ai::add_openai_advisor_continuation_instructions(body, std::string("  X  "));
  EXPECT_EQ(body["instructions"], "X");
}

}  // namespace
}  // namespace voz::advtest
