/*
 * Holds the advisor's fixed prompt texts and assembles them into the "instructions" field of a
 * request body. A persona id is mapped to a tool profile, and the profile decides which tool
 * rules, priorities and budget message apply. The main assembly takes the instructions already in
 * the body, strips an old closing check, adds the quote rule if it is missing, then the tool
 * section, and ends with a new closing check. The texts carry some of their own blank lines, so
 * their first and last characters matter to the joining code.
 */
#include "ai/features/advisor_instructions.hpp"

#include "ai/transport/settings.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace {

// The two defaults are used only when the body brings no instructions string of its own.
constexpr std::string_view kDefaultInstructions = "You are Vozododer's editorial assistant.";
constexpr std::string_view kFirstTimeReaderDefault = "You are Vozododer's first-time reader.";
// Searched for in the incoming instructions to see whether they already have the quote rule. It
// has to remain a part of kQuoteRule's text, or instructions that already hold the rule would get
// it a second time.
constexpr std::string_view kQuoteRuleMarker = "Critical Manuscript Quote Rule";
constexpr std::string_view kToolHeading = "# Tool Use Guidance";
// Used in place of kToolHeading when the incoming instructions already have a section under that
// heading, which keeps the two sections apart.
constexpr std::string_view kSecondToolHeading = "# Local Tool Runtime Rules";
// The blank line is part of the pattern, so the heading is matched only where an empty line stands
// before it. The rest has to equal the first line of kFinalComplianceCheck, or an old check would
// no longer be found and removed.
constexpr std::string_view kComplianceCut = "\n\n# Final Compliance Check";

// The marker format given here is checked again by items 3 to 5 of kFinalComplianceCheck, so the
// two texts have to change together. There is no newline at the end because the assembly adds the
// gap before the next section.
constexpr std::string_view kQuoteRule =
    "# Critical Manuscript Quote Rule\n"
    "\n"
    "A manuscript quote is any exact text copied from the manuscript, including a single word, phrase, sentence, or "
    "line.\n"
    "\n"
    "Every exact manuscript quote must be followed immediately by a locate marker using this exact format:\n"
    "\n"
    "\"exact manuscript words\" [[locate:exact manuscript words]]\n"
    "\n"
    "Rules:\n"
    "- If you criticize, praise, question, analyze, or identify a specific word from the manuscript, that word needs "
    "a locate marker.\n"
    "- If you quote any exact manuscript words, even a single word, put a locate marker immediately after the quoted "
    "text.\n"
    "- If you quote a manuscript chapter title, scene title, heading, or section label, it also needs a locate "
    "marker.\n"
    "- The text inside [[locate:...]] must exactly match the manuscript words you quoted.\n"
    "- Do not summarize, shorten, correct, modernize, normalize punctuation, or add commentary inside the marker.\n"
    "- Do not use locate markers for paraphrases.\n"
    "- Do not use locate markers for canon text.\n"
    "- Do not use locate markers for your own suggested rewrites.\n"
    "- If you are unsure whether wording is exact manuscript text, paraphrase instead of quoting.\n"
    "- A manuscript quote without a locate marker is a formatting error.";

// Appended directly after the tool rules with no separator in between; the blank line in front of
// it comes from the end of those rules.
constexpr std::string_view kFinalComplianceCheck =
    "# Final Compliance Check\n"
    "\n"
    "Before sending the response:\n"
    "\n"
    "1. Confirm the response follows this persona's required output format.\n"
    "2. Confirm no em dashes are used.\n"
    "3. Confirm every exact manuscript quote, including a single quoted word, has an immediate locate marker.\n"
    "4. Confirm every locate marker exactly matches the quoted manuscript text.\n"
    "5. Confirm no locate markers are used for paraphrases, canon text, or your own suggested rewrites.\n"
    "6. Confirm you did not invent missing manuscript context, canon, continuity, character motivation, or future "
    "events.\n"
    "7. If any quote cannot be located exactly, paraphrase it instead.";

// The priority texts start and end without a blank line. The gap before them is added by the
// assembly, and the gap after them is the start of kCanonToolRules.
constexpr std::string_view kDevelopmentalPriorities =
    "Developmental Editor tool priorities:\n"
    "- Use manuscript context first, then canon only when structure, stakes, promise, payoff, pacing, or book-level "
    "continuity depends on project facts.\n"
    "- Prefer event, character, location, and concept context when evaluating setup, causality, escalation, and "
    "reader expectations.";
constexpr std::string_view kPsychologistPriorities =
    "Character Psychologist tool priorities:\n"
    "- Use character context for named characters before evaluating motive, attachment, contradiction, emotional "
    "logic, agency, or relationship dynamics.\n"
    "- Use manuscript context first so the psychological read stays grounded in what is actually on the page.";
constexpr std::string_view kContinuityPriorities =
    "Continuity Editor tool priorities:\n"
    "- Use manuscript context plus event, character, location, item, and concept context when checking chronology, "
    "cause and effect, stated facts, repeated details, and contradictions.\n"
    "- Separate confirmed continuity breaks from uncertainties that need more evidence.";
constexpr std::string_view kWorldbuildingPriorities =
    "Worldbuilding Auditor tool priorities:\n"
    "- Use location, organization, item, concept, event, and style context when evaluating systems, setting logic, "
    "terminology, technology, institutions, and world rules.\n"
    "- Keep the audit anchored in what the current manuscript passage actually establishes.";
constexpr std::string_view kCoachPriorities =
    "Writing Coach tool priorities:\n"
    "- Use manuscript context and style context before giving prose, voice, clarity, rhythm, or scene-level craft "
    "advice.\n"
    "- Use character or canon context only when the coaching depends on established voice, relationship, setting, or "
    "terminology.";

// Starts and ends with a blank line on purpose. The first separates it from the priorities above;
// the last separates it from the final check and lets kComplianceCut find that check if the
// finished text is passed in again. The tool names are what the model will call, and get_book and
// get_manuscript_context have to match the names compared in execute_advisor_tool_call.
constexpr std::string_view kCanonToolRules =
    "\n\nUse manuscript context first.\n"
    "\n"
    "Local manuscript and canon tool rules:\n"
    "- The initial prompt contains manuscript metadata only, not manuscript prose. Do not assume you have the "
    "manuscript prose unless it is included in the current turn.\n"
    "- Use get_book when the author asks for whole-book feedback or when you need the complete included manuscript in "
    "context.\n"
    "- Use get_manuscript_context before answering questions that require chapter, document, or selected text.\n"
    "- Use get_manuscript_context with ref \"selection\" when the author asks about highlighted or selected text.\n"
    "- Use get_manuscript_context with ref \"current\" when the author asks about this chapter, the current chapter, "
    "the open document, or the current passage.\n"
    "- Use get_manuscript_context with chapter numbers, titles, paths, or refs when comparing chapters or asking about "
    "non-current manuscript units.\n"
    "- Use local canon tools before answering questions that depend on project facts.\n"
    "- When available, consult style context before coaching prose habits.\n"
    "- Use character, location, concept, event, organization, item, or canon context only when the craft lesson or "
    "advisor answer depends on voice, relationship, setting, terminology, story logic, continuity, or world rules.\n"
    "- Do not turn the response into a canon audit unless the user asks for that.\n"
    "- When the author asks about characters, relationships, motivation, arc, continuity, locations, organizations, "
    "items, events, or style, first fetch the relevant manuscript context and then use the relevant local canon tools "
    "before answering.\n"
    "- For character-focused review, identify the main named characters from the manuscript context. If exact canon "
    "names are uncertain, use search_codex or list_codex_entries first; then call get_character_context for the main "
    "named characters being evaluated.\n"
    "- If the author gives a strict word limit, use tools first, then answer concisely within that limit.\n"
    "\n"
    "The selected book/project is already fixed by Vozododer. Do not ask for or invent a project path.\n"
    "Use get_character_context for characters, get_location_context for places/settings, get_organization_context "
    "for groups/institutions, get_item_context for objects/technology/artifacts/resources, get_concept_context for "
    "world rules or terminology, get_event_context for events/timeline, and get_style_context for style rules.\n"
    "Use search_codex when you need local canon but do not know the exact entry name or type.\n"
    "Use list_codex_entries for counts, inventories, or overviews of Codex entries.\n"
    "Use propose_codex_update when the user asks to change canon for an existing character, location, organization, "
    "item, concept, event, or style entry.\n"
    "Use propose_codex_create when the user asks to add a missing character, location, organization, item, concept, "
    "event, or style entry.\n"
    "Use propose_character_update only for legacy character-update behavior. For narrative-role changes, propose only "
    "the single role field, not a broader character-function rewrite.\n"
    "Proposal tools return reviewable proposals only and never modify files; tell the user that review/apply is "
    "still required.\n"
    "Use only returned tool output for manuscript prose and canon. If a context lookup returns missing=true, do not "
    "fail or apologize as the assistant; answer from available context, and mention missing project context only if "
    "the user asks for details that are not available.\n"
    "\n";

// The reader's counterpart of kCanonToolRules, with the same blank lines at both ends for the same
// reason. It names just get_book and get_manuscript_context, since execute_advisor_tool_call
// refuses the reader any other tool. Mentioning a canon tool here would lead the model into calls
// that fail.
constexpr std::string_view kReadingRules =
    "\n\nUse manuscript context first.\n"
    "\n"
    "Local manuscript reading rules:\n"
    "- The initial prompt contains manuscript metadata only, not manuscript prose. Do not assume you have the "
    "manuscript prose unless it is included in the current turn.\n"
    "- Use get_book when the author asks for whole-book feedback or when you need the complete included manuscript in "
    "context.\n"
    "- Use get_manuscript_context before answering questions that require chapter, document, selected text, prologue, "
    "page, quotation, or passage details.\n"
    "- Use get_manuscript_context with ref \"selection\" when the author asks about highlighted or selected text.\n"
    "- Use get_manuscript_context with ref \"current\" when the author asks about this chapter, the current chapter, "
    "the open document, or the current passage.\n"
    "- Use get_manuscript_context with chapter numbers, titles, paths, or refs when comparing or reading non-current "
    "manuscript units.\n"
    "- Answer only from manuscript text returned in this turn and the visible conversation. Do not imply knowledge "
    "from background notes, planning files, future chapters, or author-only materials.\n"
    "- Report the reading experience as someone encountering the book for the first time. If something is unclear, "
    "say what you thought it might mean from the text you read.\n"
    "- If the author gives a strict word limit, read the manuscript text first, then answer concisely within that "
    "limit.\n"
    "\n"
    "The selected book/project is already fixed by Vozododer. Do not ask for or invent a project path.\n"
    "Use only returned manuscript text. If a manuscript lookup returns missing=true, answer from the text that is "
    "available and mention missing reading material only if it affects the reader reaction.\n"
    "\n";

// Speaks of manuscript text alone, because a first-time reader has no canon results to fall back
// on.
constexpr std::string_view kReaderBudget =
    "Vozododer has finished the manuscript reading budget for this turn. Stop requesting tools and answer the latest "
    "user question directly using only the manuscript text already returned. If the reading evidence is incomplete, "
    "say so briefly from a first-time reader perspective.";
constexpr std::string_view kCanonBudget =
    "Vozododer has finished the local canon lookup budget for this turn. Stop requesting tools and answer the latest "
    "user question directly using the manuscript context and any canon tool results already returned. If the "
    "evidence is incomplete, say so briefly and give the best consultant answer available.";

}  // namespace

// Both the prompt text and the tool access follow from this mapping, as execute_advisor_tool_call
// uses it to decide whether canon tools are open. A new persona that must not see canon needs its
// own line here, since an id that is not listed gets the developmental editor's profile and its
// tools.
ChatToolProfile request_chat_tool_profile(const records::GenerateAIResponseRequest& request) {
  if (!request.personaId) return ChatToolProfile::DevelopmentalEditor;
  // The ids below are compared exactly, so they have to be written in the form that
  // normalize_chat_persona_id returns.
  const std::string id = normalize_chat_persona_id(*request.personaId);
  if (id == "character-psychologist") return ChatToolProfile::CharacterPsychologist;
  if (id == "continuity-editor") return ChatToolProfile::ContinuityEditor;
  if (id == "worldbuilding-auditor") return ChatToolProfile::WorldbuildingAuditor;
  if (id == "first-time-reader") return ChatToolProfile::FirstTimeReader;
  if (id == "writing-coach") return ChatToolProfile::WritingCoach;
  return ChatToolProfile::DevelopmentalEditor;
}

// The name is written into the prompt by the assembly below. There is no default case, so a
// compiler that checks enum switches can point out a profile left without one; the return after
// the switch covers a value outside the listed cases.
std::string_view chat_tool_profile_display_name(ChatToolProfile profile) {
  switch (profile) {
    case ChatToolProfile::DevelopmentalEditor:
      return "Developmental Editor";
    case ChatToolProfile::CharacterPsychologist:
      return "Character Psychologist";
    case ChatToolProfile::ContinuityEditor:
      return "Continuity Editor";
    case ChatToolProfile::WorldbuildingAuditor:
      return "Worldbuilding Auditor";
    case ChatToolProfile::FirstTimeReader:
      return "First-Time Reader";
    case ChatToolProfile::WritingCoach:
      return "Writing Coach";
  }
  return "Developmental Editor";
}

// These four return views of constants that live as long as the program, so callers may keep them
// without copying.
std::string_view advisor_quote_rule() { return kQuoteRule; }
std::string_view advisor_final_compliance_check() { return kFinalComplianceCheck; }
std::string_view advisor_canon_tool_rules() { return kCanonToolRules; }
std::string_view advisor_reading_rules() { return kReadingRules; }

// Each text opens with the same name that chat_tool_profile_display_name gives for the profile, so
// a renamed profile needs both changed.
std::string_view advisor_persona_priorities(ChatToolProfile profile) {
  switch (profile) {
    case ChatToolProfile::DevelopmentalEditor:
      return kDevelopmentalPriorities;
    case ChatToolProfile::CharacterPsychologist:
      return kPsychologistPriorities;
    case ChatToolProfile::ContinuityEditor:
      return kContinuityPriorities;
    case ChatToolProfile::WorldbuildingAuditor:
      return kWorldbuildingPriorities;
    case ChatToolProfile::WritingCoach:
      return kCoachPriorities;
    case ChatToolProfile::FirstTimeReader:
      // The reader has no priorities because the assembly takes a separate branch for it and never
      // asks for them.
      return {};
  }
  return {};
}

// Two messages are enough, because the profiles differ here only in whether canon tools were open
// to them.
std::string_view advisor_tool_budget_message(ChatToolProfile profile) {
  return profile == ChatToolProfile::FirstTimeReader ? kReaderBudget : kCanonBudget;
}

// Drops the closing check and whatever follows it, then trailing white space. For example, "Be
// kind.", a blank line and a "# Final Compliance Check" section give "Be kind.", while text
// without the check is only trimmed at the end. The result is a copy, so the caller may overwrite
// the source.
std::string instructions_without_final_compliance(std::string_view text) {
  // The first match decides, so text placed after an earlier check goes with it.
  const std::size_t cut = text.find(kComplianceCut);
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  return std::string(txt::trim_end(text));
}

// For the writing coach, a body with "Be kind." becomes that sentence, the quote rule, "# Tool Use
// Guidance", the line "Advisor tool profile: Writing Coach", the coach's priorities, the canon
// tool rules and the final check, in that order. The reader gets the reading rules in place of the
// three parts between the heading and the check.
void add_openai_advisor_instructions_to_body(json::Value& body, ChatToolProfile profile) {
  const bool reader = profile == ChatToolProfile::FirstTimeReader;
  std::string base;
  // find is called only on an object; another kind of value goes straight to the default text.
  auto it = body.is_object() ? body.find("instructions") : body.end();
  if (body.is_object() && it != body.end() && it->is_string())
    base = it->get<std::string>();
  else
    base = std::string(reader ? kFirstTimeReaderDefault : kDefaultInstructions);
  // Done before anything is added, so that the check appended at the end is the last section and
  // not a second copy after an older one.
  base = instructions_without_final_compliance(base);

  std::string out = base;
  // Instructions that already carry the rule keep their own wording and position for it.
  if (base.find(kQuoteRuleMarker) == std::string::npos) {
    out += "\n\n";
    out += kQuoteRule;
  }
  out += "\n\n";
  // The search is made in base, because out is still being put together. A plain "Be kind." gets
  // "# Tool Use Guidance"; instructions that already contain that heading get "# Local Tool
  // Runtime Rules" for the section added here.
  out += base.find(kToolHeading) != std::string::npos ? kSecondToolHeading : kToolHeading;
  if (reader) {
    // No gap is added on this branch, as the rules bring their own blank line after the heading.
    out += kReadingRules;
  } else {
    out += "\n\nAdvisor tool profile: ";
    out += chat_tool_profile_display_name(profile);
    out += "\n\n";
    out += advisor_persona_priorities(profile);
    out += kCanonToolRules;
  }
  out += kFinalComplianceCheck;
  // Replaces the old value as a whole; base already holds the part of it that is kept.
  body["instructions"] = std::move(out);
}

// For a follow-up request, the given text takes the place of the whole instructions and is not
// combined with the quote rule, tool rules or final check. Without a text the body stays as it is.
void add_openai_advisor_continuation_instructions(json::Value& body, const std::optional<std::string>& text) {
  if (!text) return;
  std::string t = trimmed(*text);
  // Text made up only of white space counts as none, so it cannot wipe out instructions already in
  // the body.
  if (t.empty()) return;
  body["instructions"] = std::move(t);
}

}  // namespace voz::ai
