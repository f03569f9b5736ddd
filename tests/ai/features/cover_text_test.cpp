// The cover text commands through the command table against the gateway stand-in: the cover
// generation context and the exact messages sent, the answers read from fences and prose,
// their normalisation, and the refusals before anything is sent.
#include <gtest/gtest.h>

#include "ai/features/cover_context.hpp"
#include "ai/features/cover_text.hpp"
#include "ai/features/discovery_evidence.hpp"
#include "tests/ai/features/image_book.hpp"

namespace voz::imgtest {
namespace {

// A book with one chapter, codex entries with and without summaries and a book overview.
struct CoverBook : ImageBook {
  // The four codex entries cover the ways a summary is chosen. Aria has both ai_context and
  // short_description, and the expected context shows ai_context winning. The lantern's ai_context
  // is only spaces, and it gets no line even though it has a description. The pier has no summary
  // field and is left out too.
  CoverBook() {
    write("book.md", "---\ntitle: Harbor Lights\n---\n\n# Harbor Lights\n\nA keeper and a storm.\n\n");
    write("manuscript/act-1/chapter-01.md",
          "---\ntitle: The Harbor\nunit_type: chapter\norder: 1\ninclude_in_manuscript: true\n---\n\n"
          "Aria walked the pier at dusk.\n");
    // The listed name comes from the name field here. The mill below has none and is listed by its
    // heading, "Mill On The Cliffs", not by its file name old-mill.
    write("codex/characters/aria.md",
          "---\nname: Aria Vale\nai_context: Harbor pilot with a lantern\nshort_description: Pilot\n---\n\nBody.\n");
    write("codex/items/lantern.md", "---\nai_context: \"   \"\ndescription: A brass lantern\n---\n\n# The Lantern\n");
    write("codex/locations/old-mill.md", "---\ndescription: A mill on the cliffs\n---\n\n# Mill On The Cliffs\n");
    write("codex/locations/pier.md", "---\nname: Pier\n---\n\nNo summary here.\n");
  }
  // Builds the whole context the commands are expected to send for this book, with direction
  // already trimmed by the caller. The evidence part comes from the production collector, so a
  // change in its wording passes here unnoticed, while the order of sections, the separators and
  // the codex lines are spelled out and must match exactly. The lines must stay in step with the
  // entries written in the constructor. The overview's trailing blank lines are gone before the
  // closing fence.
  std::string context(const std::string& direction) const {
    const std::string evidence = ai::collect_manuscript_evidence_context_with_count(root).value().text;
    return "Author front-cover direction:\n" + direction + "\n\n---\n\nPrimary manuscript-page evidence:\n" + evidence +
           "\n\n---\n\nSupporting Codex summaries:\n"
           "- character: Aria Vale (codex/characters/aria.md) - Harbor pilot with a lantern\n"
           "- location: Mill On The Cliffs (codex/locations/old-mill.md) - A mill on the cliffs\n\n---\n\n"
           "Supporting book overview:\n```markdown\n---\ntitle: Harbor Lights\n---\n\n# Harbor Lights\n\nA keeper "
           "and a storm.\n```";
  }
  // The model's messages of the last request: instructions and input text.
  json::Value last_body() const { return gateway.received(testing::kGatewayText).back().json()["input"]["body"]; }
};

const std::string kConceptsJson =
    R"({"brief":" A lonely light. ","contextSummary":"","concepts":[)"
    R"({"id":"","title":"  ","visualPremise":"dropped"},)"
    R"({"id":"","title":"The Lighthouse","tone":" calm ","backPrompt":"back","spinePrompt":"spine"},)"
    R"({"id":"  Storm Front!! ","title":"Storm","frontPrompt":" waves "},)"
    R"({"title":"???"},{"title":"Fifth"}]})";

TEST(GenerateBookCoverConcepts, SendsTheContextAndNormalisesTheAnswer) {
  CoverBook book;
  // Text before and after the object makes the command find the JSON inside prose instead of
  // parsing the whole answer.
  book.gateway.enqueue(testing::kGatewayText,
                       gw::text("Here are the concepts:\n" + kConceptsJson + "\nEnjoy!", "gw_c"));
  // The project path points at the manuscript folder and the book path is blank. The checks on
  // projectId and documentId below show that these resolve to the book's root and to book.md.
  auto r = book.run("generate_book_cover_concepts", {{"projectPath", (book.root / "manuscript").string()},
                                                     {"bookPath", "  "},
                                                     {"authorDirection", "  Moody and quiet.  "}});
  ASSERT_TRUE(r.ok) << r.payload;
  // A string comparison, so key order counts as well as values. Absent fields come back as empty
  // strings, and the backPrompt and spinePrompt the model supplied are blanked. The empty
  // contextSummary is replaced by a sentence counting the concepts kept, not those received.
  EXPECT_EQ(
      r.payload,
      R"({"brief":"A lonely light.","contextSummary":"Suggested 3 cover concepts.","concepts":[)"
      R"({"id":"the-lighthouse","title":"The Lighthouse","visualPremise":"","tone":"calm","palette":"","keyImagery":"","spoilerRisk":"","frontPrompt":"","backPrompt":"","spinePrompt":""},)"
      R"({"id":"storm-front","title":"Storm","visualPremise":"","tone":"","palette":"","keyImagery":"","spoilerRisk":"","frontPrompt":"waves","backPrompt":"","spinePrompt":""},)"
      R"({"id":"concept-4","title":"???","visualPremise":"","tone":"","palette":"","keyImagery":"","spoilerRisk":"","frontPrompt":"","backPrompt":"","spinePrompt":""}]})");

  auto got = book.gateway.received(testing::kGatewayText);
  // An assertion that stops the test, because the next line indexes the first request.
  ASSERT_EQ(got.size(), 1u);
  const json::Value sent = got[0].json();
  EXPECT_EQ(sent["feature"], "book_cover_concepts");
  EXPECT_EQ(sent["documentId"], "book.md");
  EXPECT_EQ(sent["projectId"], book.path());
  const json::Value body = sent["input"]["body"];
  EXPECT_EQ(body["model"], "gpt-5.5");
  EXPECT_EQ(body["max_output_tokens"], 3200);
  EXPECT_EQ(body["reasoning"], json::parse(R"({"effort":"high"})").value());
  EXPECT_EQ(body["text"]["verbosity"], "medium");
  // The request carries a reasoning effort and must leave temperature out altogether, not send it
  // as null.
  EXPECT_FALSE(body.contains("temperature"));
  // the system message first; the transport adds its JSON-only line to a JSON request
  EXPECT_EQ(
      body["instructions"].get<std::string>().rfind(
          "You are Vozododer's front-cover art director. Create front-cover concepts from the supplied manuscript "
          "evidence first, using supporting book and Codex context only to clarify names, visual anchors, and tone. "
          "Do not invent canon. Prefer spoiler-safe imagery unless the author explicitly asks for spoilers. Return "
          "JSON only.\n\n",
          0),
      0u);
  const std::string input = body["input"];
  const std::string context = book.context("Moody and quiet.");
  // Guards the subtraction below: with an input shorter than the context the unsigned result would
  // wrap round and substr would throw instead of giving a readable failure.
  ASSERT_GE(input.size(), context.size());
  // The context must be the very end of the input, with nothing after it.
  EXPECT_EQ(input.substr(input.size() - context.size()), context);
  EXPECT_NE(input.find("Suggest exactly 3 front-cover concepts.\n\nReturn this exact JSON shape:\n{\n  \"brief\""),
            std::string::npos);
  // Ties the last rule of the instructions to the start of the context, so the two are joined by
  // exactly one blank line.
  EXPECT_NE(input.find("- Keep prompts concrete, visual, and usable with a separate style/look picker.\n\nAuthor "
                       "front-cover direction:\n"),
            std::string::npos);
  // no provenance for cover text, nothing written besides the gateway's own records
  EXPECT_FALSE(fs::exists(book.root / ".vozododer/ai/provenance.jsonl"));
  EXPECT_TRUE(book.generated().empty());
}

// Runs the parser and the normaliser directly, without a gateway. The cases cover fences with and
// without a language, JSON within prose, and objects written as arrays, whose items are taken in
// field order: brief, summary, concepts, and within a concept id, then title. A missing brief gets
// a default sentence, but a null one is an error. In "} backwards {" the closing brace comes
// first, so there is no object to cut out.
TEST(GenerateBookCoverConcepts, AnswersReadAndNormalised) {
  const std::string one = R"({"concepts":[{"title":"Only"}]})";
  // The bar at the end is the separator the loop puts after the brief, so a case can append its
  // summary directly.
  const std::string fallback_brief = "Cover concepts generated from the current book context.|";
  const struct {
    std::string answer;
    std::string result;  // brief, summary and ids of the result, or the error text
  } cases[] = {
      {"```json\n" + one + "\n```", fallback_brief + "Suggested 1 cover concept.|only"},
      {"```\n" + one + "\n```", fallback_brief + "Suggested 1 cover concept.|only"},
      {"Sure! " + one + " Hope that helps.", fallback_brief + "Suggested 1 cover concept.|only"},
      {R"([" brief ", "", [["", "Two"], {"title": "Three"}]])", "brief|Suggested 2 cover concepts.|two,three"},
      {"{}", "The AI did not return any cover concepts."},
      {R"({"brief":null,"concepts":[{"title":"x"}]})",
       "The AI returned cover concepts in an unreadable format: invalid type: null, expected a string"},
      {R"({"concepts":[{"title":"x","keyImagery":["a"]}]})",
       "The AI returned cover concepts in an unreadable format: invalid type: sequence, expected a string"},
      {"No JSON here.", "The AI returned cover concepts in an unreadable format."},
      {"", "The AI returned cover concepts in an unreadable format."},
      {"} backwards {", "The AI returned cover concepts in an unreadable format."},
  };
  for (const auto& c : cases) {
    auto parsed = ai::parse_cover_concepts_json(c.answer);
    std::string got;
    // Either step may refuse, and both errors land in the same string, so the table does not say
    // which of the two produced a message.
    if (!parsed) {
      got = parsed.error();
    } else if (auto n = ai::normalize_cover_concepts_result(*parsed); !n) {
      got = n.error();
    } else {
      got = n->brief + "|" + n->contextSummary + "|";
      // Ids are joined by commas with none before the first, giving for example "two,three".
      for (std::size_t i = 0; i < n->concepts.size(); ++i) got += (i ? "," : "") + n->concepts[i].id;
    }
    // Compares only as many characters as the case lists, so a parser message may go on with
    // further detail after the expected text.
    EXPECT_EQ(got.substr(0, c.result.size()), c.result) << c.answer;
  }
}

// Calls the context builder directly to pin its limits and its fallback sentences: at most 60
// codex entries, and an overview of at most 10000 characters.
TEST(CoverGenerationContext, CodexLinesOverviewCutAndFallbacks) {
  ImageBook book;
  // Writes c00 to c74, more than the limit. The two-digit padding keeps the order by file name the
  // same as the order by number, which the checks on c59 and c60 rely on.
  for (int i = 0; i < 75; ++i) {
    // The longest name written, such as codex/characters/c74.md, takes 23 characters and the
    // terminator, so it fits.
    char name[32];
    std::snprintf(name, sizeof name, "codex/characters/c%02d.md", i);
    book.write(name, "---\nname: C" + std::to_string(i) + "\nshort_description: s\n---\n");
  }
  // The accented letter is one character in two bytes and sits exactly at position 10000. Counting
  // bytes would cut it in half, so this input tells a limit in characters from one in bytes.
  const std::string long_overview = std::string(9999, 'o') + "\xc3\xa9" + "tail";  // 10005 characters
  // A direction of only spaces must be treated like none at all.
  auto ctx = ai::book_cover_generation_context(book.root, long_overview, std::optional<std::string>("  "));
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  // Searching backwards from position 0 can only match at the start, so this checks the opening of
  // the context. The book has no manuscript, which brings in the sentence that sends the model to
  // the overview and codex instead.
  EXPECT_EQ(ctx->rfind("Author front-cover direction:\nNo extra direction provided.\n\n---\n\n"
                       "Primary manuscript-page evidence:\nNo manuscript-page evidence found. Use the supporting book "
                       "overview and Codex context instead.\n\n---\n\nSupporting Codex summaries:\n- character: C0 "
                       "(codex/characters/c00.md) - s\n",
                       0),
            0u)
      << *ctx;
  // With numbering from zero, c59 is the sixtieth entry and the last one kept; c60 is the first
  // one dropped.
  EXPECT_NE(ctx->find("(codex/characters/c59.md)"), std::string::npos);
  EXPECT_EQ(ctx->find("(codex/characters/c60.md)"), std::string::npos);
  // The 9999 letters and the accented one are kept, which makes 10000, "tail" is lost, and the
  // marker stands on its own line inside the fence. On failure only the last 40 bytes are printed.
  EXPECT_TRUE(ctx->ends_with("\n```markdown\n" + std::string(9999, 'o') + "\xc3\xa9\n[truncated]\n```"))
      << ctx->substr(ctx->size() - 40);

  ImageBook empty;
  // Two newlines and 9998 letters make exactly 10000 characters, so the input is at the limit but
  // not over it and must get no truncation marker.
  auto plain = ai::book_cover_generation_context(empty.root, "\n" + std::string(9998, 'x') + "\n", std::nullopt);
  ASSERT_TRUE(plain.ok());
  EXPECT_NE(plain->find("Supporting Codex summaries:\nNo Codex summaries found.\n\n---\n\n"), std::string::npos);
  EXPECT_TRUE(plain->ends_with("```markdown\n" + std::string(9998, 'x') + "\n```"));  // 10000 characters: only trimmed
  // Absent and blank values give the same placeholder, and anything else is trimmed. The prompts
  // below show it wherever an optional field was left out.
  EXPECT_EQ(ai::prompt_optional(std::nullopt), "Not provided");
  EXPECT_EQ(ai::prompt_optional(" \t"), "Not provided");
  EXPECT_EQ(ai::prompt_optional(" Noir "), "Noir");
}

// Each case breaks one condition. The paths tried are a climb out of the project, an absolute
// path, a folder, a file that is not Markdown, a missing file and a link leading outside. The
// signed-out case uses a valid book path, so that sign-in is the only thing that can fail.
TEST(CoverTextCommands, RefusalsBeforeAnythingIsSent) {
  CoverBook book;
  book.write("notes/cover.txt", "text");
  fs::create_directories(book.home.root / "elsewhere");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // link to it is made.
  std::ofstream(book.home.root / "elsewhere/book.md") << "# Elsewhere\n";
  // The link's own path lies inside the project and only its target is outside, so checking the
  // text of the path would not catch it. The refusal names the link, not the target.
  fs::create_symlink(book.home.root / "elsewhere/book.md", book.root / "linked.md");
  // The extra fields are laid over a request that already holds the project path. The error may be
  // just the beginning of the message.
  const struct {
    std::string command;
    json::Value extra;
    bool signed_in;
    std::string error;
  } cases[] = {
      {"generate_book_cover_concepts", {{"bookPath", "../book.md"}}, true, "Path must stay inside the project."},
      {"generate_book_cover_concepts", {{"bookPath", "/etc/passwd"}}, true, "Path must stay inside the project."},
      {"generate_book_cover_concepts",
       {{"bookPath", "manuscript"}},
       true,
       "Open the book file before suggesting cover concepts."},
      {"generate_book_cover_image_prompt",
       {{"bookPath", "notes/cover.txt"}, {"coverPart", "front"}},
       true,
       "Open the book file before suggesting a cover description."},
      {"generate_book_cover_image_prompt",
       {{"bookPath", "missing.md"}, {"coverPart", "front"}},
       true,
       "Open the book file before suggesting a cover description."},
      {"generate_book_cover_concepts", {{"bookPath", "linked.md"}}, true, "linked.md must stay inside the project."},
      {"generate_book_cover_concepts",
       {{"bookPath", "book.md"}},
       false,
       "Sign in is required to use Vozododer Managed AI."},
      {"generate_book_cover_concepts",
       {{"projectPath", book.home.root.string()}, {"bookPath", "book.md"}},
       true,
       "Not a book project: " + book.home.root.string()},
  };
  for (const auto& c : cases) {
    json::Value request = {{"projectPath", book.path()}};
    // Fields of the case replace those already set, which is how the last case swaps in a folder
    // that is not a book project.
    for (auto& [k, v] : c.extra.items()) request[k] = v;
    auto r = book.run(c.command, request, c.signed_in);
    ASSERT_FALSE(r.ok) << c.error;
    EXPECT_EQ(r.payload.substr(0, c.error.size()), c.error);
  }
  // Must come before the request below, which does reach the gateway. Up to here no case may have
  // sent anything.
  EXPECT_TRUE(book.gateway.received().empty());
  // The opposite situation: the request is valid and the gateway itself fails. Its message must
  // reach the caller unchanged.
  book.gateway.enqueue(testing::kGatewayText, gw::error(503, "The gateway is resting."));
  auto down = book.run("generate_book_cover_concepts", {{"projectPath", book.path()}, {"bookPath", "book.md"}});
  EXPECT_EQ(down.payload, "The gateway is resting.");
}

// Follows one request for the spine from its arguments to the cleaned answer, then tries the
// cleaning alone on a table of answers.
TEST(GenerateBookCoverImagePrompt, MessagesForTheFieldAndTheCleanedParagraph) {
  CoverBook book;
  // Combines three things to clean up: a fence with a language, quotes around the text and a line
  // break inside it. The break becomes a space, giving "A spine of rope and salt."
  book.gateway.enqueue(testing::kGatewayText, gw::text("```text\n\"A spine of rope\nand salt.\"\n```"));
  // The part arrives with spaces and a capital letter and still selects the field
  // spine_visual_description in the messages. The other values are trimmed as well.
  auto r = book.run("generate_book_cover_image_prompt", {{"projectPath", book.path()},
                                                         {"bookPath", "book.md"},
                                                         {"coverPart", " Spine "},
                                                         {"currentPrompt", "  An old rope.  "},
                                                         {"artStyle", " Ink "}});
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(
      r.payload,
      R"({"prompt":"A spine of rope and salt.","contextSummary":"Drafted a front cover visual description from the current book context."})");
  // Takes the last request received, so it has to follow a run that reached the gateway.
  const json::Value body = book.last_body();
  EXPECT_EQ(book.gateway.received(testing::kGatewayText)[0].json()["feature"], "book_cover_image_prompt");
  EXPECT_EQ(body["max_output_tokens"], 900);
  EXPECT_EQ(body["reasoning"]["effort"], "medium");
  EXPECT_EQ(body["text"]["verbosity"], "low");
  // Compared in full, unlike the instructions of the two JSON commands, which are checked only by
  // their beginning because the transport adds a line to those.
  EXPECT_EQ(body["instructions"],
            "You are helping an author fill in one field in a book-cover generator.\n\nYour task is to generate only "
            "the text for this field:\n\n`spine_visual_description`\n\nDo not generate the full book-cover prompt.\n"
            "Do not describe the back cover.\nDo not describe the spine.\nDo not mention trim size, barcode, ISBN, "
            "bleed, safe margins, or publisher-ready layout.\nDo not include title, subtitle, author name, or "
            "typography instructions.\nDo not return JSON.\nDo not return Markdown headings.\nDo not explain your "
            "reasoning.\n\nWrite a clear visual description that can be inserted directly into an image-generation "
            "prompt.");
  const std::string input = body["input"];
  // Fragments are checked one by one so that a failure names the piece that is missing. The
  // current prompt has to appear twice: as the author's visual preferences, and as the direction
  // at the head of the book context. The title, genre, rendering style and strategy were not sent
  // and show the placeholder.
  for (const std::string& part : std::vector<std::string>{
           "---\n\n## Book Metadata\n\nTitle: Not provided\n\nGenre: Not provided\n\n",
           "## Selected Art Direction\n\nArt style: Ink\n\nRendering style: Not provided\n\n",
           "Use this strategy when generating the description:\n\nNot provided\n\nStrategy guidance:\n\n- If the "
           "strategy "
           "is **Character-Centered**, prioritize the protagonist",
           "- If the strategy is **High-Concept Premise**, prioritize the core \"what if\" idea of the book in a "
           "visually clear way.\n\n---\n\n## User Visual Preferences",
           "preserving any useful intent:\n\nAn old rope.\n\n---",
           "---BEGIN BOOK CONTEXT---\n" + book.context("An old rope.") + "\n---END BOOK CONTEXT---\n\n---\n\n## Output",
           "- Enough open visual space for cover text, without giving typography instructions\n\nThe result must be "
           "usable as the direct value of `spine_visual_description`."})
    EXPECT_NE(input.find(part), std::string::npos) << part << "\n----\n" << input;
  EXPECT_TRUE(input.ends_with("`spine_visual_description`."));

  // Only one pair of quotes is taken off, so double quotes inside single ones stay. A closing
  // fence without an opening one is kept as text. A fence holding a single word counts as no
  // description, the same as an empty fence or blank text.
  const std::pair<std::string, std::string> answers[] = {
      {"```text\nA lighthouse in a storm.\n```", "A lighthouse in a storm."},
      {"```\nA storm over the sea.\n```", "A storm over the sea."},
      {"First paragraph.\r\n\r\n  Second paragraph.  ", "First paragraph. Second paragraph."},
      {"\"A quiet harbour at dawn.\"", "A quiet harbour at dawn."},
      {"'\"Both kinds.\"'", "\"Both kinds.\""},
      {"A tail fence ```", "A tail fence ```"},
      {"```\n\n```", ""},
      {"```\nword\n```", ""},
      {"   ", ""},
  };
  for (const auto& [answer, expected] : answers) {
    auto n = ai::normalize_cover_image_prompt_text(answer);
    // An empty expectation in the table stands for the error, since a successful result is never
    // empty in these cases.
    if (expected.empty()) {
      ASSERT_FALSE(n.ok()) << answer;
      EXPECT_EQ(n.error(), "The AI did not return a cover description.");
    } else {
      ASSERT_TRUE(n.ok()) << answer;
      EXPECT_EQ(n->prompt, expected) << answer;
    }
  }
}

// The names serve both as request keys and as the text of the sample choices, so a list that ended
// up under the wrong heading of the prompt would show.
const char* kChoices[] = {"allowedArtStyleChoices",        "allowedRenderingStyleChoices",
                          "allowedColorPaletteChoices",    "allowedLightingDescriptionChoices",
                          "allowedMoodDescriptionChoices", "allowedGenreVisualLanguageChoices"};

// Covers the style command from the lists of allowed choices to the six labels returned, then its
// bad answers and a missing argument. The same request is reused throughout, so only the queued
// answer differs between runs.
TEST(GenerateBookCoverStyleDefaults, ChoicesSentAndLabelsReturned) {
  CoverBook book;
  // The unknown key notes is ignored, the spaces around "Ink wash" are trimmed, and an empty
  // genre_visual_language is accepted although a blank mood_description is refused further down.
  book.gateway.enqueue(testing::kGatewayText,
                       gw::text("```json\n{\"art_style\":\" Ink wash \",\"rendering_style\":\"Flat\",\"color_palette\":"
                                "\"Sea greens\",\"lighting_description\":\"Dusk\",\"mood_description\":\"Quiet\","
                                "\"genre_visual_language\":\"\",\"notes\":[1]}\n```"));
  json::Value request = {{"projectPath", book.path()}, {"bookPath", "book.md"}, {"genre", " Literary "}};
  // Each list has two lines with spaces at both ends. Only the outer spaces go, and the line break
  // between the choices is kept in the prompt.
  for (const char* k : kChoices) request[k] = std::string("  ") + k + " A\n" + k + " B  ";
  // Sent but empty, which is allowed. The prompt then has the heading with nothing under it, not
  // the "Not provided" used for optional fields. Leaving the key out is a different case, tested
  // at the end.
  request["allowedGenreVisualLanguageChoices"] = "";
  auto r = book.run("generate_book_cover_style_defaults", request);
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.payload, R"({"art_style":"Ink wash","rendering_style":"Flat","color_palette":"Sea greens",)"
                       R"("lighting_description":"Dusk","mood_description":"Quiet","genre_visual_language":""})");
  const json::Value body = book.last_body();
  EXPECT_EQ(book.gateway.received(testing::kGatewayText)[0].json()["feature"], "book_cover_style_defaults");
  EXPECT_EQ(body["max_output_tokens"], 900);
  EXPECT_EQ(
      body["instructions"].get<std::string>().rfind(
          "You are helping an author configure style and mood options for a book-cover generator.\n\nYour task is "
          "to choose the best dropdown values for these fields: art_style, rendering_style, color_palette, "
          "lighting_description, mood_description, and genre_visual_language.\n\nChoose only from the allowed "
          "dropdown choices provided by the user. Do not create new choices. Do not rewrite the manuscript. Do not "
          "generate the final image prompt. Do not describe the cover. Do not explain your reasoning. Do not return "
          "Markdown. Return valid JSON only.\n\n",
          0),
      0u);
  const std::string input = body["input"];
  // No current prompt was sent, so the visual description shows the placeholder and the book
  // context opens with its own sentence for a missing direction.
  for (const std::string& part : std::vector<std::string>{
           "## Book Metadata\n\nTitle: Not provided\n\nGenre: Literary\n\n",
           "## Front Cover Visual Description\n\nNot provided\n\n---",
           "## Allowed Art Style Choices\n\nallowedArtStyleChoices A\nallowedArtStyleChoices B\n\n---\n\n",
           "## Allowed Genre Visual Language Choices\n\n\n\n---\n\n## Selection Guidance",
           "---BEGIN BOOK CONTEXT---\nAuthor front-cover direction:\nNo extra direction provided.\n\n"})
    EXPECT_NE(input.find(part), std::string::npos) << part << "\n----\n" << input;
  EXPECT_TRUE(
      input.ends_with("Return JSON in exactly this shape:\n\n{\n  \"art_style\": \"Exact dropdown choice "
                      "label\",\n  \"rendering_style\": \"Exact dropdown choice label\",\n  \"color_palette\": "
                      "\"Exact dropdown choice label\",\n  \"lighting_description\": \"Exact dropdown choice "
                      "label\",\n  \"mood_description\": \"Exact dropdown choice label\",\n  "
                      "\"genre_visual_language\": \"Exact dropdown choice label\"\n}"))
      << input;

  // Two kinds of failure are kept apart. An answer that can be read but lacks needed labels is
  // incomplete, while a null value or plain prose is an unreadable format.
  const std::pair<std::string, std::string> answers[] = {
      {R"({"artStyle":"a","renderingStyle":"b","colorPalette":"c","lightingDescription":"d","moodDescription":"e"})",
       "The AI did not return complete style and mood defaults."},
      {R"({"art_style":"a","rendering_style":"b","color_palette":"c","lighting_description":"d","mood_description":"   "})",
       "The AI did not return complete style and mood defaults."},
      {R"({"art_style":null})",
       "The AI returned style defaults in an unreadable format: invalid type: null, expected a string"},
      {"plain words", "The AI returned style defaults in an unreadable format."},
  };
  for (const auto& [answer, error] : answers) {
    // Each run uses up one queued answer, so one is added every time round.
    book.gateway.enqueue(testing::kGatewayText, gw::text(answer));
    auto failed = book.run("generate_book_cover_style_defaults", request);
    ASSERT_FALSE(failed.ok) << answer;
    EXPECT_EQ(failed.payload.substr(0, error.size()), error);
  }

  json::Value missing = request;
  // Removes the key itself, so the request fails while its arguments are being read, with a
  // message naming the command and the field.
  missing.erase("allowedGenreVisualLanguageChoices");
  auto refused = book.run("generate_book_cover_style_defaults", missing);
  EXPECT_EQ(refused.payload,
            "invalid args `request` for command `generate_book_cover_style_defaults`: missing field "
            "`allowedGenreVisualLanguageChoices`");
  // One successful run and four with bad answers make five. The request with the missing field
  // must not have added a sixth.
  EXPECT_EQ(book.gateway.received(testing::kGatewayText).size(), 5u);
}

}  // namespace
}  // namespace voz::imgtest
