/*
 * Builds the prompts for three cover text commands (concepts, a visual description, style
 * defaults) and cleans up the model's answers. Each command fills a CoverTextCall from its request
 * and a constant CoverCommand, then hands run_cover_text_call a callback that turns the book
 * context into system and user messages. The answer comes back as text: two commands read it as
 * JSON and then normalise the record, and the third normalises plain text. The normalisers decide
 * what counts as a usable answer, so a reply that reads well can still end in an error.
 */
#include "ai/features/cover_text.hpp"

#include "ai/features/cover_context.hpp"
#include "project/names.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace {

// Returns a copy of its own, which lets callers below assign it back to the very string the view
// points into.
std::string trimmed(std::string_view s) { return std::string(txt::trim(s)); }

// Lines joined by "\n".
std::string lines(std::initializer_list<std::string_view> ls) {
  std::string out;
  for (auto l : ls) {
    // The separator depends on what is already written, so there is none before the first line or
    // after the last: "a" and "b" give "a\nb".
    if (!out.empty()) out.push_back('\n');
    out += l;
  }
  return out;
}

// Blocks joined by one empty line.
std::string blocks(const std::vector<std::string>& bs) {
  std::string out;
  for (const auto& b : bs) {
    // An empty block in the middle still gets its separator, so a heading with nothing under it
    // keeps its place in the prompt.
    if (!out.empty()) out += "\n\n";
    out += b;
  }
  return out;
}

// The markers show the model where the book's text starts and stops, so that manuscript wording is
// not taken for instructions. The concepts command does not use them and puts the context right
// after its rules.
std::string book_context_block(const std::string& context) {
  return "---BEGIN BOOK CONTEXT---\n" + context + "\n---END BOOK CONTEXT---";
}

// Ranks the evidence: manuscript first, book and Codex context only in support. The closing demand
// for JSON matters because the answer goes to a JSON reader.
constexpr std::string_view kConceptsSystem =
    "You are Vozododer's front-cover art director. Create front-cover concepts from the supplied manuscript evidence "
    "first, using supporting book and Codex context only to clarify names, visual anchors, and tone. Do not invent "
    "canon. Prefer spoiler-safe imagery unless the author explicitly asks for spoilers. Return JSON only.";

// The keys shown must stay those of the concepts record the answer is read into. The text ends
// with an empty line because the context is appended directly to it. The count of 3 goes with the
// limit in normalize_cover_concepts_result, so change both together.
constexpr std::string_view kConceptsUserHead = R"(Suggest exactly 3 front-cover concepts.

Return this exact JSON shape:
{
  "brief": "one short front-cover creative brief",
  "contextSummary": "one short sentence naming the manuscript evidence and supporting context used",
  "concepts": [
    {
      "id": "short-kebab-id",
      "title": "concept title",
      "visualPremise": "one or two sentences focused on the front cover image",
      "tone": "tone words",
      "palette": "palette words",
      "keyImagery": "comma-separated front-cover visual anchors",
      "spoilerRisk": "low, medium, or high plus a short reason",
      "frontPrompt": "image-generation prompt for the front cover; leave clean negative space for typography and do not render title text",
      "backPrompt": "",
      "spinePrompt": ""
    }
  ]
}

Rules:
- Create exactly 3 concepts.
- Focus only on the front cover.
- Use the manuscript evidence as primary evidence.
- Use book overview and Codex summaries only as supporting visual context.
- Keep concepts distinct from each other.
- Keep prompts concrete, visual, and usable with a separate style/look picker.

)";

// One line of strategy guidance. The code never looks a strategy up: the model gets the whole
// table and matches the author's choice by name.
struct Strategy {
  // Has to read like the choice the author is offered, since the match is made by wording alone.
  std::string_view name;
  // Completes the sentence "prioritize ...", so it starts in lower case and ends with a full stop.
  std::string_view focus;
};
constexpr Strategy kStrategies[] = {
    {"Character-Centered",
     "the protagonist or central figure, their visible traits, emotional posture, and relationship to the setting."},
    {"Setting-Centered", "the main location, landscape, city, house, ship, academy, battlefield, or world."},
    {"Object-Centered",
     "one symbolic object, artifact, clue, weapon, book, photograph, telescope, ring, key, or other visual anchor."},
    {"Moment-Centered", "one memorable scene or turning point from the provided book context."},
    {"Relationship-Centered", "two or more characters and the emotional dynamic between them."},
    {"Mystery-Centered", "what is hidden, missing, forbidden, unknown, or unresolved."},
    {"Worldbuilding-Centered",
     "the larger society, technology, magic system, political order, civilization, or invented world."},
    {"Symbolic / Literary", "metaphor, restraint, mood, and implication rather than literal plot depiction."},
    {"Action-Centered", "motion, danger, chase, battle, escape, confrontation, or survival."},
    {"Atmosphere-Centered", "mood, weather, light, landscape, interior space, or emotional environment."},
    {"Ensemble-Centered", "a group of characters, crew, family, team, or faction."},
    {"High-Concept Premise", "the core \"what if\" idea of the book in a visually clear way."},
};

std::string cover_field_name(std::string_view cover_part) {
  // Trimming and lower-casing make " Spine " match "spine". An unknown or empty part falls through
  // to the front cover field.
  const std::string part = txt::lower_full(txt::trim(cover_part));
  if (part == "spine") return "spine_visual_description";
  if (part == "back") return "back_cover_visual_description";
  return "front_cover_visual_description";
}

// What sets one cover text command's request apart.
struct CoverCommand {
  // The error text for a request without a book, worded for the command.
  std::string_view missing_book_message;
  std::string_view mode;
  // Must suit the way the answer is read afterwards: "json" for the two commands that parse a
  // record, "text" for the description.
  std::string_view response_format;
  std::uint32_t max_output_tokens;
  // Travels beside the request's own optional effort, as the verbosity default does beside its
  // own, so both the choice and its fallback reach the call.
  std::string_view default_reasoning_effort;
  std::string_view default_verbosity;
};
// Has the largest token limit of the three, as its answer holds three concepts of ten fields each;
// the other two return one paragraph or six short labels.
constexpr CoverCommand kConcepts{
    "Open the book file before suggesting cover concepts.", "cover-concepts", "json", 3200, "high", "medium"};
constexpr CoverCommand kImagePrompt{
    "Open the book file before suggesting a cover description.", "cover-image-prompt", "text", 900, "medium", "low"};
constexpr CoverCommand kStyleDefaults{"Open the book file before suggesting style and mood defaults.",
                                      "cover-style-defaults",
                                      "json",
                                      900,
                                      "medium",
                                      "low"};

// The call of `command` with the book, model and gateway settings every cover request carries.
template <class Request>
CoverTextCall cover_text_call(const Request& request, const CoverCommand& command,
                              const std::optional<std::string>& direction) {
  // A template because the three request records are unrelated types with the same field names.
  // The direction is a separate argument because each command takes it from a different field:
  // author direction, current prompt or front cover description.
  CoverTextCall call;
  call.project_path = request.projectPath;
  call.book_path = request.bookPath;
  call.missing_book_message = command.missing_book_message;
  call.direction = direction;
  call.mode = command.mode;
  call.response_format = command.response_format;
  call.max_output_tokens = command.max_output_tokens;
  call.model = request.model;
  call.reasoning_effort = request.reasoningEffort;
  call.default_reasoning_effort = command.default_reasoning_effort;
  call.verbosity = request.verbosity;
  call.default_verbosity = command.default_verbosity;
  call.gateway_url = request.aiGatewayUrl;
  call.access_token = request.aiAccessToken;
  return call;
}

}  // namespace

// ---- concepts ----------------------------------------------------------------------------

Result<records::GenerateBookCoverConceptsResult> parse_cover_concepts_json(std::string_view answer) {
  // The message has no final stop because read_model_json adds either "." or ": " and the reader's
  // own message.
  return read_model_json<records::GenerateBookCoverConceptsResult>(
      answer, "The AI returned cover concepts in an unreadable format");
}

// Takes the record by value so the concepts can be moved out of it. It keeps up to three titled
// concepts in the model's order, and fails only when none is left.
Result<records::GenerateBookCoverConceptsResult> normalize_cover_concepts_result(
    records::GenerateBookCoverConceptsResult result) {
  records::GenerateBookCoverConceptsResult out;
  out.brief = trimmed(result.brief);
  out.contextSummary = trimmed(result.contextSummary);
  std::size_t number = 0;
  for (auto& c : result.concepts) {
    // Counts places in the answer, including skipped concepts, so a fallback id tells where the
    // concept stood: if the first has no title and the second needs a fallback, the second becomes
    // "concept-2".
    ++number;
    // The limit is on concepts kept, not read. Out of five where the first has no title, the
    // second, third and fourth are kept.
    if (out.concepts.size() >= 3) break;
    c.title = trimmed(c.title);
    if (c.title.empty()) continue;
    const std::string id = trimmed(c.id);
    // The title stands in only for a blank id. An id that has text but slugs to nothing goes on to
    // the numbered fallback below.
    c.id = project::slugify_file_segment(id.empty() ? c.title : id);
    if (c.id.empty()) c.id = "concept-" + std::to_string(number);
    // These may be blank in the result; the title is the only field a concept cannot do without.
    for (std::string* f : {&c.visualPremise, &c.tone, &c.palette, &c.keyImagery, &c.spoilerRisk, &c.frontPrompt})
      *f = trimmed(*f);
    // Cleared whatever the model wrote, because this command covers the front only.
    c.backPrompt.clear();
    c.spinePrompt.clear();
    out.concepts.push_back(std::move(c));
  }
  // Checked before the fallback texts are filled in, so an empty answer cannot pass as a result
  // with a ready-made brief.
  if (out.concepts.empty()) return err("The AI did not return any cover concepts.");
  if (out.brief.empty()) out.brief = "Cover concepts generated from the current book context.";
  // The count is of concepts kept, giving "Suggested 1 cover concept." or "Suggested 3 cover
  // concepts."
  if (out.contextSummary.empty())
    out.contextSummary = "Suggested " + std::to_string(out.concepts.size()) + " cover concept" +
                         (out.concepts.size() == 1 ? "" : "s") + ".";
  return out;
}

Result<records::GenerateBookCoverConceptsResult> generate_book_cover_concepts(
    const core::AppHandle& app, const records::GenerateBookCoverConceptsRequest& request) {
  const CoverTextCall call = cover_text_call(request, kConcepts, request.authorDirection);
  VOZ_TRY(answer, run_cover_text_call(app, call, [](const std::string& context) {
            // The context goes last in the user message, after the output shape and the rules.
            return CoverMessages{std::string(kConceptsSystem), std::string(kConceptsUserHead) + context};
          }));
  // Two steps: parsing settles whether the answer can be read, and normalising whether it holds
  // anything to offer.
  VOZ_TRY(parsed, parse_cover_concepts_json(answer));
  return normalize_cover_concepts_result(std::move(parsed));
}

// ---- cover part description ------------------------------------------------------------

Result<records::GenerateBookCoverImagePromptResult> normalize_cover_image_prompt_text(std::string_view answer) {
  // Reduces the answer to one paragraph in a fixed order: fence, line breaks, quotes. Quotes
  // inside a fence only reach the ends of the text once the fence is gone.
  std::string text = trimmed(answer);
  if (text.size() > 2 && text.starts_with("```")) {
    text = trimmed(std::string_view(text).substr(3));
    if (const auto nl = text.find('\n'); nl != std::string::npos) {
      // The first line is dropped only when it is all ASCII letters, as a language tag is. In
      // "```text\nA lone ship\n```" the word "text" goes and "A lone ship" stays; a first line
      // with a space in it is kept as content.
      const std::string_view first = txt::trim(std::string_view(text).substr(0, nl));
      bool letters = !first.empty();
      for (char c : first)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) letters = false;
      if (letters) text = trimmed(std::string_view(text).substr(nl + 1));
    }
    // Looked for only after an opening fence was found, so closing backticks on unfenced text are
    // left alone.
    if (text.size() > 2 && text.ends_with("```")) text = trimmed(std::string_view(text).substr(0, text.size() - 3));
  }
  std::string joined;
  std::size_t start = 0;
  // The comparison includes the end, so text without a final newline still yields its last line.
  // For that line end is the text's size, start becomes one more, and the loop stops.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = txt::trim(line);
    if (!line.empty()) {
      // Blank lines were skipped above, so paragraphs are joined by one space: "A ship.\n\nFog."
      // becomes "A ship. Fog."
      if (!joined.empty()) joined.push_back(' ');
      joined += line;
    }
    start = end + 1;
  }
  // A view into joined, so trimming the ends copies nothing; joined must stay unchanged until the
  // result below takes its copy. Double quotes go first, so single quotes wrapped in double ones
  // are removed as well.
  std::string_view v = joined;
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  while (!v.empty() && v.front() == '\'') v.remove_prefix(1);
  while (!v.empty() && v.back() == '\'') v.remove_suffix(1);
  // Trimmed again because blanks just inside the quotes are now at the ends. An answer of nothing
  // but quotes ends up empty and is refused.
  v = txt::trim(v);
  if (v.empty()) return err("The AI did not return a cover description.");
  return records::GenerateBookCoverImagePromptResult{
      std::string(v), "Drafted a front cover visual description from the current book context."};
}

Result<records::GenerateBookCoverImagePromptResult> generate_book_cover_image_prompt(
    const core::AppHandle& app, const records::GenerateBookCoverImagePromptRequest& request) {
  // The current prompt does two jobs: it is the direction for building the context, and it appears
  // again in the user message as the existing field value.
  const CoverTextCall call = cover_text_call(request, kImagePrompt, request.currentPrompt);
  // The name appears in both messages, as the field to fill and as the place the result goes, so
  // it is worked out once outside the callback.
  const std::string field = cover_field_name(request.coverPart);
  VOZ_TRY(
      answer, run_cover_text_call(app, call, [&](const std::string& context) {
        const std::string system = blocks({
            "You are helping an author fill in one field in a book-cover generator.",
            "Your task is to generate only the text for this field:",
            "`" + field + "`",
            lines({"Do not generate the full book-cover prompt.", "Do not describe the back cover.",
                   "Do not describe the spine.",
                   "Do not mention trim size, barcode, ISBN, bleed, safe margins, or publisher-ready layout.",
                   "Do not include title, subtitle, author name, or typography instructions.", "Do not return JSON.",
                   "Do not return Markdown headings.", "Do not explain your reasoning."}),
            "Write a clear visual description that can be inserted directly into an image-generation prompt.",
        });
        // Gives one bullet for each strategy, such as "- If the strategy is **Mystery-Centered**,
        // prioritize what is hidden, ...". The author's choice stands just above the list in the
        // user message.
        std::string strategies;
        for (const auto& s : kStrategies) {
          if (!strategies.empty()) strategies.push_back('\n');
          strategies += "- If the strategy is **" + std::string(s.name) + "**, prioritize " + std::string(s.focus);
        }
        // Absent or blank settings are written as "Not provided" instead of being left out, so
        // every label keeps a value and the message keeps its shape.
        const std::string user = blocks({
            "---",
            "## Book Metadata",
            "Title: " + prompt_optional(request.bookTitle),
            "Genre: " + prompt_optional(request.genre),
            "Subgenre or genre visual language: " + prompt_optional(request.genreVisualLanguage),
            "Audience or market feel: " + prompt_optional(request.audienceMarketFeel),
            "---",
            "## Selected Art Direction",
            "Art style: " + prompt_optional(request.artStyle),
            "Rendering style: " + prompt_optional(request.renderingStyle),
            "Color palette: " + prompt_optional(request.colorPalette),
            "Lighting: " + prompt_optional(request.lightingDescription),
            "Mood: " + prompt_optional(request.moodDescription),
            "---",
            "## Front Cover Concept Strategy",
            "Use this strategy when generating the description:",
            prompt_optional(request.frontCoverConceptStrategy),
            "Strategy guidance:",
            strategies,
            "---",
            "## User Visual Preferences",
            "Preserve these preferences unless they clearly conflict with the book context:",
            "Not provided",
            "---",
            "## Existing Field Value",
            "If this field already contains text, improve or replace it while preserving any useful intent:",
            prompt_optional(request.currentPrompt),
            "---",
            "## Book Context",
            "Use only the provided book context. Do not invent unsupported characters, locations, technology, "
            "magic, creatures, objects, or plot events.",
            book_context_block(context),
            "---",
            "## Output Requirements",
            "Return one paragraph only, 120 to 220 words.",
            "The paragraph should describe:",
            lines({"- The central front-cover image",
                   "- The main character, creature, object, location, or symbolic subject",
                   "- The strongest visual hook from the book", "- The emotional tone",
                   "- Genre-appropriate visual signals", "- Important visible details supported by the book context",
                   "- Enough open visual space for cover text, without giving typography instructions"}),
            "The result must be usable as the direct value of `" + field + "`.",
        });
        return CoverMessages{system, user};
      }));
  // The answer was asked for as plain text, so it goes straight to the text clean-up with no JSON
  // reading.
  return normalize_cover_image_prompt_text(answer);
}

// ---- style defaults --------------------------------------------------------------------

Result<records::GenerateBookCoverStyleDefaultsResult> parse_book_cover_style_defaults_json(std::string_view answer) {
  return read_model_json<records::GenerateBookCoverStyleDefaultsResult>(
      answer, "The AI returned style defaults in an unreadable format");
}

// Five of the six labels must be present after trimming. The genre visual language is trimmed too
// but may be empty, so a missing one does not fail the whole set.
Result<records::GenerateBookCoverStyleDefaultsResult> normalize_book_cover_style_defaults(
    records::GenerateBookCoverStyleDefaultsResult r) {
  for (std::string* f : {&r.art_style, &r.rendering_style, &r.color_palette, &r.lighting_description,
                         &r.mood_description, &r.genre_visual_language})
    *f = trimmed(*f);
  if (r.art_style.empty() || r.rendering_style.empty() || r.color_palette.empty() || r.lighting_description.empty() ||
      r.mood_description.empty())
    return err("The AI did not return complete style and mood defaults.");
  return r;
}

Result<records::GenerateBookCoverStyleDefaultsResult> generate_book_cover_style_defaults(
    const core::AppHandle& app, const records::GenerateBookCoverStyleDefaultsRequest& request) {
  // The front cover description steers the choice of context and is also quoted in the user
  // message, where the model is told to support it.
  const CoverTextCall call = cover_text_call(request, kStyleDefaults, request.frontCoverVisualDescription);
  VOZ_TRY(answer, run_cover_text_call(app, call, [&](const std::string& context) {
            const std::string system = blocks({
                "You are helping an author configure style and mood options for a book-cover generator.",
                "Your task is to choose the best dropdown values for these fields: art_style, rendering_style, "
                "color_palette, lighting_description, mood_description, and genre_visual_language.",
                "Choose only from the allowed dropdown choices provided by the user. Do not create new choices. Do "
                "not rewrite the manuscript. Do not generate the final image prompt. Do not describe the cover. Do "
                "not explain your reasoning. Do not return Markdown. Return valid JSON only.",
            });
            // A vector rather than one fixed list, because the allowed choices, the guidance and
            // the JSON shape are appended in turn before everything is joined.
            std::vector<std::string> user = {
                "Use the book metadata, manuscript context, and front cover visual description to choose the most "
                "appropriate defaults.",
                "Prioritize choices that work together as a coherent visual direction.",
                "---",
                "## Book Metadata",
                "Title: " + prompt_optional(request.bookTitle),
                "Genre: " + prompt_optional(request.genre),
                "Audience or market feel: " + prompt_optional(request.audienceMarketFeel),
                "Back cover tagline: " + prompt_optional(request.backCoverTagline),
                "Back cover blurb: " + prompt_optional(request.backCoverBlurb),
                "---",
                "## Front Cover Visual Description",
                prompt_optional(request.frontCoverVisualDescription),
                "---",
                "## Book Context",
                "Use this context to understand the book's tone, setting, characters, and visual promise.",
                book_context_block(context),
            };
            // Pairs each heading with its list so the two cannot drift apart. The pointers refer
            // to strings in the request, which outlives this callback's run.
            const std::pair<const char*, const std::string*> lists[] = {
                {"## Allowed Art Style Choices", &request.allowedArtStyleChoices},
                {"## Allowed Rendering Style Choices", &request.allowedRenderingStyleChoices},
                {"## Allowed Color Palette Choices", &request.allowedColorPaletteChoices},
                {"## Allowed Lighting Description Choices", &request.allowedLightingDescriptionChoices},
                {"## Allowed Mood Description Choices", &request.allowedMoodDescriptionChoices},
                {"## Allowed Genre Visual Language Choices", &request.allowedGenreVisualLanguageChoices},
            };
            for (const auto& [heading, list] : lists) {
              user.push_back("---");
              user.push_back(heading);
              user.push_back(trimmed(*list));
            }
            // The order matters at the end: the last string announces the JSON shape, so the
            // template has to be the next block pushed.
            for (const char* l :
                 {"---", "## Selection Guidance",
                  "Choose values that reinforce the book's genre, emotional tone, and front cover concept.",
                  "If the book is quiet, literary, reflective, or character-driven, avoid overly explosive or "
                  "action-heavy choices.",
                  "If the book is commercial, adventurous, or high-stakes, choose more dramatic and readable choices.",
                  "If the front cover description already has a strong visual direction, support it rather than "
                  "replacing it.",
                  "If the genre-specific visual language list includes multiple good options, choose the one that "
                  "best matches the manuscript and front cover description.",
                  "---", "## Output Format", "Return JSON in exactly this shape:"})
              user.push_back(l);
            std::string tmpl = "{";
            // These keys must match the names the style defaults record is read by, and the bound
            // of 6 in the loop must match their number.
            const char* keys[] = {"art_style",        "rendering_style",      "color_palette", "lighting_description",
                                  "mood_description", "genre_visual_language"};
            // The first pass adds "art_style" with the placeholder label and a comma; the sixth,
            // at i = 5, adds no comma, so the sample stays valid JSON.
            for (int i = 0; i < 6; ++i)
              tmpl += std::string("\n  \"") + keys[i] + "\": \"Exact dropdown choice label\"" + (i < 5 ? "," : "");
            tmpl += "\n}";
            user.push_back(tmpl);
            return CoverMessages{system, blocks(user)};
          }));
  // An unreadable answer fails here with the format message, while one that reads but lacks a
  // required label fails in the next step with its own message.
  VOZ_TRY(parsed, parse_book_cover_style_defaults_json(answer));
  return normalize_book_cover_style_defaults(std::move(parsed));
}

}  // namespace voz::ai
