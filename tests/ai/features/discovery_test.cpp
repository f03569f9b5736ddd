// Manuscript Intelligence through the command table: the evidence the book offers (which units,
// in which order, cut to which budget), the request a run sends to a gateway stand-in on
// loopback, reading and normalising the model's reply, the cache files and their read-back, and
// runs that fail without leaving anything behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include "ai/features/discovery_candidates.hpp"
#include "ai/features/discovery_evidence.hpp"
#include "records/record.hpp"
#include "tests/ai/features/discovery_book.hpp"
#include "tests/support/paused_runner.hpp"

namespace voz::discoverytest {
namespace {

namespace gw = testing::gateway;
using testing::call;
using testing::StandIn;

// Held in one constant because the same three backticks wrap both the expected evidence blocks and
// the fenced model replies scripted below.
const std::string kFence = "```";

// The exact text one unit must have in the context. It ends at the closing fence with no newline,
// so a test expecting several units joins the blocks with a blank line itself.
std::string block(const std::string& path, const std::string& title, const std::string& text) {
  return "path: " + path + "\ntitle: " + title + "\n" + kFence + "markdown\n" + text + "\n" + kFence;
}

// The raw reply text is handed out through the optional pointer because the order of members is
// checked on the text, not on the parsed value. It is filled in even when the call fails; the
// failure is recorded and a null value comes back, so the calling test carries on.
json::Value context_of(const DiscoveryBook& book, std::string* payload = nullptr) {
  auto r = call("get_manuscript_intelligence_context", path_args(book));
  EXPECT_TRUE(r.ok) << r.payload;
  if (payload) *payload = r.payload;
  return r.ok ? r.value() : json::Value();
}

// The transport sends the user message as the conversation's input text.
std::string input_of(const std::string& user_message) { return "User:\n" + user_message; }

// Each unit here has the same frontmatter apart from its title and, for the draft, the include
// flag, so what keeps the others out is their path alone.
TEST(DiscoveryEvidence, OnlyTheBooksPrintableUnitsInPathOrder) {
  DiscoveryBook book;
  // Chapter 02 is written before chapter 01, so the order of creation cannot pass for path order.
  // The spaces around its text must be gone from the expected block.
  book.chapter("manuscript/act-1/chapter-02.md", "Low Tide", "  Mara counted the salt barrels.  \n");
  book.chapter("manuscript/act-1/chapter-01.md", "The Ferry", "# The Ferry\n\nThe ferry left at dawn.\n");
  // counted, but nothing is left once its generated heading is gone
  book.chapter("manuscript/act-1/chapter-03.md", "Empty", "# Empty\n\n");
  // The draft lacks the include flag. The five after it carry the flag and the chapter type, yet
  // stay out: three by their file names inside the manuscript folder, two because they lie in
  // other folders.
  book.chapter("manuscript/act-1/chapter-04.md", "Draft", "Not in the book.\n", false);
  book.chapter("manuscript/act-1/beat-sheet.md", "Beats", "Beat one.\n");
  book.chapter("manuscript/act-1/chapter-01.notes.md", "Notes", "A note.\n");
  book.chapter("manuscript/characters-compilation.md", "Everyone", "All the people.\n");
  book.chapter("notes/idea.md", "Idea", "An idea.\n");
  book.chapter("codex/items/lamp.md", "Lamp", "A lamp.\n");
  // a chapter and a folder that lead out of the book are never read
  const fs::path outside = book.home.root / "outside";
  // Both outside files are marked as included chapters, so the only thing that can keep their text
  // out of the context is that they lie beyond the book.
  fs::create_directories(outside / "act-9");
  std::ofstream(outside / "secret.md") << "---\ninclude_in_manuscript: true\nunit_type: chapter\n---\nSECRET\n";
  std::ofstream(outside / "act-9" / "chapter-01.md")
      << "---\ninclude_in_manuscript: true\nunit_type: chapter\n---\nSECRET TOO\n";
  // One link replaces a file and the other a whole folder, since a walk that refuses linked files
  // could still step into a linked directory.
  fs::create_symlink(outside / "secret.md", book.root / "manuscript/act-1/chapter-05.md");
  fs::create_symlink(outside / "act-9", book.root / "manuscript/act-9");

  std::string payload;
  const json::Value got = context_of(book, &payload);
  // Chapters 01, 02 and 03 are counted although 03 yields no block, so the count may be higher
  // than the number of blocks in the context.
  EXPECT_EQ(got["evidenceCount"], 3);
  EXPECT_EQ(got["context"], block("manuscript/act-1/chapter-01.md", "The Ferry", "The ferry left at dawn.") + "\n\n" +
                                block("manuscript/act-1/chapter-02.md", "Low Tide", "Mara counted the salt barrels."));
  EXPECT_EQ(got.size(), 2u);
  // The member order is part of the reply's contract, and comparing parsed values would not show
  // it, so the start of the raw text is compared.
  EXPECT_EQ(payload.rfind("{\"evidenceCount\":3,\"context\":", 0), 0u);
}

// The budget per unit shrinks as the book grows: 3 units get 5000 characters each, 12 get 4000 and
// 41 get 1600. The 6000-character bodies exceed all three, so the cut is exercised in every case.
TEST(DiscoveryEvidence, BudgetFollowsTheNumberOfUnitsAndFortyAreKept) {
  struct Case {
    int units;
    std::size_t budget;
  };
  for (const Case c : {Case{3, 5000}, Case{12, 4000}, Case{41, 1600}}) {
    SCOPED_TRACE(c.units);
    DiscoveryBook book;
    // bodies of 6000 characters, a two-byte letter each, so the cut counts characters
    std::string body;
    for (int i = 0; i < 6000; ++i) body += "\xC3\xA9";
    for (int i = 1; i <= c.units; ++i) {
      // The zero padding makes path order agree with number order; without it chapter-10 would
      // sort before chapter-2 and the first and last blocks would not be the expected ones.
      char name[64];
      std::snprintf(name, sizeof name, "manuscript/chapter-%02d.md", i);
      book.chapter(name, "Chapter " + std::to_string(i), body);
    }
    const json::Value got = context_of(book);
    // The count covers all units found, so it is 41 in the last case even though only 40 blocks
    // are sent.
    EXPECT_EQ(got["evidenceCount"], c.units);
    const std::string context = got["context"];
    // The expected cut is made of whole letters. For a budget of 5000 that is 10000 bytes; a cut
    // that counted bytes would keep 2500 letters and fail the comparison.
    std::string cut;
    for (std::size_t i = 0; i < c.budget; ++i) cut += "\xC3\xA9";
    const std::string first = block("manuscript/chapter-01.md", "Chapter 1", cut + "\n[truncated]");
    EXPECT_EQ(context.substr(0, first.size()), first);
    const int kept = std::min(c.units, 40);
    std::size_t blocks = 0;
    // Each search starts one place after the last hit. The marker can be counted this way because
    // the titles and bodies of this book never contain it.
    for (std::size_t at = 0; (at = context.find("path: ", at)) != std::string::npos; ++at) ++blocks;
    EXPECT_EQ(blocks, static_cast<std::size_t>(kept));
    // Chapter 41 comes last in path order, so it is the one dropped at the limit of 40. In the two
    // smaller cases the file does not exist and the check holds trivially.
    EXPECT_EQ(context.find("chapter-41.md"), std::string::npos);
  }
}

// A prompt either carries the evidence or, when none is passed, points back to what the thread
// already holds. Both forms end with the part about existing Codex names.
TEST(DiscoveryPrompt, TemplateAndItsInsertedParts) {
  using ai::DiscoveryKind;
  const auto& item = ai::discovery_kind_texts(DiscoveryKind::Item);
  // the fixed text is everything but the kind's words, the evidence part and the Codex part
  const std::string none = "No existing Codex entries were supplied for this type.";
  const std::string with_evidence = ai::manuscript_discovery_prompt(DiscoveryKind::Item, std::string("E"), {});
  const std::string evidence_part = "Manuscript-page evidence:\nE";
  // Taking away every inserted part leaves the length in bytes of the fixed wording. The plural is
  // subtracted twice because the template uses it twice. Any edit to the fixed text changes this
  // number, so it must be updated along with the template.
  EXPECT_EQ(with_evidence.size() - 2 * item.plural.size() - item.guidance.size() - evidence_part.size() - none.size(),
            1381u);
  EXPECT_EQ(with_evidence.rfind("Find items in this manuscript-page evidence", 0), 0u);
  EXPECT_NE(with_evidence.find("\n\nManuscript-page evidence:\nE\n\n" + none), std::string::npos);
  EXPECT_TRUE(with_evidence.ends_with(none));

  // The missing evidence selects the wording for a continued thread. Known names are listed
  // exactly as given, which is why the padded second name shows two spaces after its dash and one
  // at the end.
  const std::string continued =
      ai::manuscript_discovery_prompt(DiscoveryKind::Location, std::nullopt, {"Harbor", " old mill "});
  EXPECT_EQ(continued.find("Manuscript-page evidence:"), std::string::npos);
  EXPECT_NE(continued.find("\n\nUse the manuscript-page evidence already supplied earlier in this Manuscript "
                           "Intelligence response thread. Do not ask for or infer evidence outside that supplied "
                           "manuscript context.\n\n"),
            std::string::npos);
  EXPECT_TRUE(
      continued.ends_with("Existing Codex names and aliases for this type. Do not return candidates that match "
                          "these names or obvious aliases:\n- Harbor\n-  old mill "));
  EXPECT_NE(ai::manuscript_discovery_system_message(DiscoveryKind::Character)
                .find("Extract character candidates only from supplied manuscript-page evidence."),
            std::string::npos);
}

// A blank value falls back to the default, and surrounding spaces are trimmed, but a leading "./"
// is kept as written. Absolute paths and paths that climb above the project are refused, also when
// the climb comes after a folder name, as in the fifth case.
TEST(DiscoveryPaths, ProjectRelativePathStaysInside) {
  struct Case {
    const char* value;
    const char* want;  // nullptr: refused
  };
  for (const Case c : {Case{"  ", "book.md"}, Case{"./book.md", "./book.md"}, Case{" notes/a.md ", "notes/a.md"},
                       Case{"/etc/book.md", nullptr}, Case{"notes/../../book.md", nullptr}, Case{"..", nullptr}}) {
    SCOPED_TRACE(c.value);
    auto got = ai::safe_project_relative_path(c.value, "book.md");
    if (c.want) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "Path must stay inside the project.");
    }
  }
}

// The reader is lenient about what surrounds the JSON and strict about the types inside it. Its
// error text speaks of characters whatever kind was searched for, which the logging test further
// down relies on as well.
TEST(DiscoveryReply, ReadingTheModelsJson) {
  struct Case {
    std::string reply;
    std::string want;  // the summary read, or "!" + the start of the error
  };
  // Fences, a fence label, surrounding prose and unknown members are tolerated. An array is read
  // by position, so "s" becomes the summary and 3 the evidence count. Refused are null for a plain
  // text, 3.0 for a count, text where a number or list belongs, and a repeated field. In the
  // backwards case the closing brace comes before the opening one, so no object can be cut out.
  const std::vector<Case> cases = {
      {kFence + "json\n{\"summary\": \"fenced\"}\n" + kFence, "fenced"},
      {kFence + "\n{\"summary\": \"bare\"}\n" + kFence, "bare"},
      {"Here you go:\n{\"summary\": \"in prose\", \"candidates\": []}\nHope it helps.", "in prose"},
      {"{\"wrapped\": {\"summary\": \"x\"}, \"alias\": [1, {\"a\": null}]}", ""},
      {"[\"s\", \"c\", 3]", "s"},
      {"No JSON at all.", "!The AI returned manuscript characters in an unreadable format."},
      {"} backwards {", "!The AI returned manuscript characters in an unreadable format."},
      {"Sure: {\"summary\": null}",
       "!The AI returned manuscript characters in an unreadable format: invalid type: null"},
      {"{\"evidenceCount\": 3.0}", "!The AI returned manuscript characters in an unreadable format: invalid type"},
      {"{\"candidates\": [{\"chapters\": \"one\"}]}", "!The AI returned manuscript characters in an unreadable format"},
      {"{\"candidates\": [{\"confidence\": \"0.5\"}]}",
       "!The AI returned manuscript characters in an unreadable format"},
      {"{\"summary\": \"a\", \"summary\": \"b\"}",
       "!The AI returned manuscript characters in an unreadable format: duplicate field `summary`"},
      {"[1,2,3,4,5,6,7,8,9]", "!The AI returned manuscript characters in an unreadable format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto got = ai::parse_manuscript_character_candidates_json(c.reply);
    if (c.want.rfind("!", 0) == 0) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().rfind(c.want.substr(1), 0), 0u) << got.error();
      // An expectation ending in a full stop is the whole message and must match exactly; the
      // others give only the start, because details follow after it.
      if (c.want.back() == '.') {
        EXPECT_EQ(got.error(), c.want.substr(1));
      }
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->summary, c.want);
    }
  }
  // null is accepted for the optional texts only
  auto nulls = ai::parse_manuscript_character_candidates_json(
      R"({"responseId":null,"provenanceId":null,"sourceSelectionHash":null,"candidates":[{"name":"A","existingCodexPath":null,"confidence":1}]})");
  // The whole number 1 is accepted as a confidence too, so the field does not insist on a decimal
  // point.
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_FALSE(nulls->responseId);
  EXPECT_EQ(nulls->candidates.at(0).confidence, 1.0f);
}

// Three candidates go in: one with a blank name, one with every field needing repair, and one with
// its own id and values out of range on the other side.
TEST(DiscoveryReply, NormalisingCandidates) {
  auto parsed = ai::parse_manuscript_character_candidates_json(R"({
    "summary": "  ", "contextSummary": " Read two chapters. ", "evidenceCount": 99, "responseId": "made-up",
    "candidates": [
      {"name": "   "},
      {"name": " Mara Quill Vance ", "kind": "Companion_AI", "confidence": 1.7,
       "coverage": ["Thin_Description", "thin description", "well grounded", "canon"],
       "description": " A pilot. ", "proposedCodexDescription": "  ", "existingCodexPath": "  "},
      {"id": " Old Salt ", "name": "Keeper", "kind": "villain", "confidence": -0.2, "firstSeen": " Ch 1 ",
       "existingCodexPath": " codex/characters/keeper.md "}
    ]})");
  ASSERT_TRUE(parsed) << parsed.error();
  // The evidence count passed in replaces the model's 99, and the response id that the model made
  // up is dropped instead of being trusted.
  auto r = ai::normalize_manuscript_character_candidates_result(*parsed, true, 4, true, ai::DiscoveryKind::Character);
  EXPECT_EQ(r.evidenceCount, 4u);
  EXPECT_FALSE(r.responseId);
  // The reply carries no time, so one is filled in. Twenty characters is the length of a UTC
  // timestamp in whole seconds with its closing Z.
  EXPECT_EQ(r.generatedAt.size(), 20u) << r.generatedAt;
  // The blank summary is replaced by a count taken after the nameless candidate was dropped, hence
  // 2 and not 3.
  EXPECT_EQ(r.summary, "Found 2 character candidates.");
  EXPECT_EQ(r.contextSummary, "Read two chapters.");
  ASSERT_EQ(r.candidates.size(), 2u);
  const auto& mara = r.candidates[0];
  // With no id given, one is derived from the trimmed name in lower case with hyphens. The second
  // candidate shows the other path: its own id is put in the same form and wins over its name.
  EXPECT_EQ(mara.id, "mara-quill-vance");
  EXPECT_EQ(mara.kind, "companion-ai");
  // Confidence is clamped to the range 0 to 1, so 1.7 becomes 1 here and -0.2 becomes 0 for the
  // second candidate.
  EXPECT_EQ(mara.confidence, 1.0f);
  // Underscores, spaces and capitals are evened out before repeats are dropped, so the first two
  // entries become one. The last entry is not a known coverage value and disappears.
  EXPECT_EQ(mara.coverage, (std::vector<std::string>{"thin-description", "well-grounded"}));
  // A blank proposal falls back to the trimmed description, so a candidate with a description
  // always has text to offer for the Codex.
  EXPECT_EQ(mara.proposedCodexDescription, "A pilot.");
  EXPECT_FALSE(mara.existingCodexPath);
  const auto& keeper = r.candidates[1];
  EXPECT_EQ(keeper.id, "old-salt");
  EXPECT_EQ(keeper.kind, "other");
  EXPECT_EQ(keeper.confidence, 0.0f);
  EXPECT_EQ(keeper.firstSeen, "Ch 1");
  EXPECT_EQ(keeper.existingCodexPath, "codex/characters/keeper.md");

  struct KindCase {
    ai::DiscoveryKind kind;
    const char* text;
    const char* want;
  };
  // The same word can mean different things by kind: a ship is a vehicle among items but its own
  // kind among locations, and a companion AI is known only among characters. A word the kind does
  // not know becomes "other".
  for (const KindCase c :
       {KindCase{ai::DiscoveryKind::Item, "ship", "vehicle"}, KindCase{ai::DiscoveryKind::Location, "Ship", "ship"},
        KindCase{ai::DiscoveryKind::Location, " moon ", "planet"},
        KindCase{ai::DiscoveryKind::Location, "guild", "institution"},
        KindCase{ai::DiscoveryKind::Item, "Tech", "technology"},
        KindCase{ai::DiscoveryKind::Item, "companion ai", "other"},
        KindCase{ai::DiscoveryKind::Character, "companion ai", "companion-ai"}}) {
    EXPECT_EQ(ai::normalize_manuscript_candidate_kind(c.text, c.kind), c.want) << c.text;
  }

  // lists: blanks and repeats dropped, then capped; empty evidence anchors dropped, then capped
  records::ManuscriptCharacterCandidate many;
  many.name = "Lamp";
  // Thirty entries run through 27 different names, the last three repeating the first ones. The
  // limit of 24 then leaves Ch 0 to Ch 23.
  for (int i = 0; i < 30; ++i) many.chapters.push_back("Ch " + std::to_string(i % 27));
  for (int i = 0; i < 12; ++i) many.warnings.push_back(" w" + std::to_string(i) + " ");
  // Ten anchors are made and the second is blank throughout. Dropping it first leaves nine, capped
  // to q1 and q3 to q9; capping first would leave only seven, so the order of the two steps
  // matters.
  for (int i = 1; i <= 10; ++i)
    many.evidence.push_back(i == 2 ? records::ManuscriptCharacterEvidence{" ", "", " "}
                                   : records::ManuscriptCharacterEvidence{"", "", "q" + std::to_string(i)});
  ai::DiscoveryResult one;
  one.candidates = {many};
  auto n = ai::normalize_manuscript_character_candidates_result(one, false, 0, true, ai::DiscoveryKind::Item);
  // A single candidate takes the singular form, unlike the plural in the summary for two
  // characters above.
  EXPECT_EQ(n.summary, "Found 1 item candidate.");
  EXPECT_EQ(n.contextSummary, "Analyzed manuscript-page evidence.");
  const auto& lamp = n.candidates.at(0);
  ASSERT_EQ(lamp.chapters.size(), 24u);
  EXPECT_EQ(lamp.chapters.back(), "Ch 23");
  EXPECT_EQ(lamp.warnings, (std::vector<std::string>{"w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7"}));
  ASSERT_EQ(lamp.evidence.size(), 8u);
  EXPECT_EQ(lamp.evidence[0].quote, "q1");
  EXPECT_EQ(lamp.evidence[1].quote, "q3");
  EXPECT_EQ(lamp.evidence[7].quote, "q9");
}

// ---- runs through the command table ------------------------------------------------------

struct DiscoveryRunBook {
  // A book with two printable chapters and a gateway of its own for each test, so recorded
  // requests and stored files cannot leak from one run into another.
  DiscoveryBook book;
  StandIn gateway;
  DiscoveryRunBook() {
    book.chapter("manuscript/act-1/chapter-01.md", "The Ferry", "Mara took the ferry with her brass lamp.\n");
    book.chapter("manuscript/act-1/chapter-02.md", "Low Tide", "At Gull Station the keeper waited.\n");
  }
  // Members of the extra JSON are laid over the defaults, so a test can add a field or replace one
  // such as the token. The extra text must be valid JSON, because the parse result is used without
  // a check.
  json::Value request(const std::string& extra_json = "{}") const {
    json::Value r = {{"projectPath", book.path()}, {"aiGatewayUrl", gateway.url()}, {"aiAccessToken", "tok-mi"}};
    const json::Value extra = json::parse(extra_json).value();
    for (const auto& [k, v] : extra.items()) r[k] = v;
    return r;
  }
  testing::CallResult run(const std::string& command, const json::Value& request) const {
    return call(command, args_of(request));
  }
  // Asked afresh from the context command each time, so the tests compare a run's prompt and hash
  // with what the book itself offers.
  std::string evidence() const { return context_of(book)["context"]; }
};

// The count, ids, hash and time are deliberately wrong so that a run which copied them from the
// model would be caught. The empty id and context summary, and the absent proposal, have to be
// filled in by normalising.
const std::string kReply = R"({"summary": "Two finds.", "contextSummary": "", "evidenceCount": 99,
  "responseId": "invented", "provenanceId": "invented", "sourceSelectionHash": "invented", "generatedAt": "x",
  "candidates": [{"id": "", "name": "Brass Lamp", "kind": "artifact", "confidence": 0.8, "firstSeen": "The Ferry",
   "chapters": ["The Ferry"], "description": "Mara's lamp.", "coverage": ["well-grounded"],
   "evidence": [{"sourcePath": "manuscript/act-1/chapter-01.md", "chapter": "The Ferry", "quote": "her brass lamp"}]}]})";

TEST(DiscoveryRun, ItemRunSendsItsRequestAndStoresTheResult) {
  DiscoveryRunBook t;
  // The reply is fenced although the instructions forbid it, so the run has to get past the fence
  // before it can read the result.
  t.gateway.enqueue(testing::kGatewayText, gw::text(kFence + "json\n" + kReply + "\n" + kFence, "gw_7", "resp_items"));
  // A blank previous response id counts as none, so this run sends the full evidence. The model
  // named here is not the one the request body is expected to carry.
  auto r = t.run("generate_manuscript_item_candidates",
                 t.request(R"({"model": " gpt-5.1 ", "previousResponseId": "  ", "knownCodexNames": ["Oar"]})"));
  ASSERT_TRUE(r.ok) << r.payload;

  // the one request: the evidence, the kind's messages and the run's fixed settings
  auto received = t.gateway.received(testing::kGatewayText);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].header("Authorization"), "Bearer tok-mi");
  const json::Value envelope = received[0].json();
  EXPECT_EQ(envelope["feature"], "manuscript_chat");
  EXPECT_EQ(envelope["documentId"], "manuscript/prose");
  EXPECT_EQ(envelope["projectId"], t.book.path());
  const json::Value want_body = {
      {"model", "gpt-5.5"},
      {"instructions", ai::manuscript_discovery_system_message(ai::DiscoveryKind::Item) +
                           "\n\nReturn valid JSON only. Do not wrap it in Markdown fences."},
      {"input", input_of(ai::manuscript_discovery_prompt(ai::DiscoveryKind::Item, t.evidence(), {"Oar"}))},
      {"max_output_tokens", 10000},
      {"reasoning", {{"effort", "low"}}},
      {"text", {{"verbosity", "low"}, {"format", {{"type", "json_object"}}}}}};
  // The body is compared as a whole, so an unexpected extra member, such as a previous response
  // id, fails the test too.
  EXPECT_EQ(envelope["input"]["body"], want_body);
  // The expected prompt was built from the same evidence call, so both sides would agree even if
  // the evidence were empty. This line makes sure the chapter text is really there.
  EXPECT_NE(t.evidence().find("her brass lamp"), std::string::npos);

  // the run's own fields win over what the model said
  const json::Value got = r.value();
  EXPECT_EQ(got["evidenceCount"], 2);
  EXPECT_EQ(got["responseId"], "resp_items");
  EXPECT_EQ(got["sourceSelectionHash"], ai::source_selection_hash(t.evidence()));
  EXPECT_EQ(got["summary"], "Two finds.");
  EXPECT_EQ(got["contextSummary"], "Analyzed manuscript-page evidence.");
  EXPECT_NE(got["generatedAt"], "x");
  EXPECT_EQ(got["candidates"][0]["id"], "brass-lamp");
  EXPECT_EQ(got["candidates"][0]["kind"], "artifact");
  EXPECT_EQ(got["candidates"][0]["proposedCodexDescription"], "Mara's lamp.");
  EXPECT_EQ(r.payload.rfind("{\"summary\":\"Two finds.\",\"contextSummary\":", 0), 0u);

  // provenance, then the cache holding the same result, read back unchanged
  const auto prov = t.book.provenance();
  ASSERT_EQ(prov.size(), 1u);
  EXPECT_EQ(got["provenanceId"], prov[0]["id"]);
  json::Value want_prov = prov[0];
  // These three differ from run to run, so they are removed before the rest of the record is
  // compared as a whole. Two of them are checked on their own below.
  want_prov.erase("createdAt");
  want_prov.erase("operationId");
  want_prov.erase("usageEventIds");
  EXPECT_EQ(want_prov, (json::Value{{"acceptedByUser", false},
                                    {"discoveryType", "items"},
                                    {"evidenceCount", 2},
                                    {"id", got["provenanceId"]},
                                    {"mode", "manuscript-item-discovery"},
                                    {"model", "gpt-5.5"},
                                    {"promptTemplateVersion", "ai-prompts-v1"},
                                    {"provider", "openai"},
                                    {"responseId", "resp_items"},
                                    {"sourceSelectionHash", got["sourceSelectionHash"]}}));
  EXPECT_EQ(prov[0]["usageEventIds"].size(), 1u);
  EXPECT_EQ(prov[0]["operationId"].get<std::string>().rfind("op_", 0), 0u);

  const auto stored = rec::read_text<ai::DiscoveryResult>(r.payload);
  ASSERT_TRUE(stored);
  // The file holds the same record as the reply, but in indented form with a closing newline, so
  // the compact payload is read into the record type before it is written out for comparison.
  EXPECT_EQ(t.book.read(".vozododer/manuscript-intelligence/items.json"), rec::to_pretty(*stored) + "\n");
  // The listing includes temporary names, so this also shows that the write left no leftover
  // beside the cache file.
  EXPECT_EQ(t.book.cache_folder(), (std::vector<std::string>{"items.json"}));
  auto loaded = call("load_manuscript_item_candidates", path_args(t.book));
  ASSERT_TRUE(loaded.ok) << loaded.payload;
  // Loading normalises the stored result again, so equality here means that normalising an already
  // normalised result changes nothing.
  EXPECT_EQ(loaded.payload, r.payload);
  // the other kinds are untouched
  EXPECT_EQ(
      call("load_manuscript_character_candidates", path_args(t.book)).payload,
      R"({"summary":"","contextSummary":"","evidenceCount":0,"generatedAt":"","responseId":null,"provenanceId":null,"sourceSelectionHash":null,"candidates":[]})");
}

TEST(DiscoveryRun, ContinuedThreadSendsThePreviousResponseInsteadOfTheEvidence) {
  DiscoveryRunBook t;
  t.gateway.enqueue(
      testing::kGatewayText,
      gw::text("Found these:\n{\"candidates\": [{\"name\": \"Gull Station\", \"kind\": \"Station\"}]}\nDone.", "gw_8",
               "resp_loc_2"));
  auto r = t.run("generate_manuscript_location_candidates", t.request(R"({"previousResponseId": " resp_loc_1 "})"));
  ASSERT_TRUE(r.ok) << r.payload;
  const json::Value body = t.gateway.received(testing::kGatewayText).at(0).json()["input"]["body"];
  EXPECT_EQ(body["previous_response_id"], "resp_loc_1");
  // The previous id arrives trimmed, and the prompt is the one without evidence, because the
  // thread it continues already holds the chapters.
  EXPECT_EQ(body["input"], input_of(ai::manuscript_discovery_prompt(ai::DiscoveryKind::Location, std::nullopt, {})));
  EXPECT_EQ(body["model"], "gpt-5.5");
  const json::Value got = r.value();
  EXPECT_EQ(got["summary"], "Found 1 location candidate.");
  EXPECT_EQ(got["candidates"][0]["kind"], "station");
  // the hash and count still come from the book
  EXPECT_EQ(got["sourceSelectionHash"], ai::source_selection_hash(t.evidence()));
  EXPECT_EQ(got["evidenceCount"], 2);
}

// When the service no longer knows the thread, the run must repeat its request without the old id
// and with the full evidence, which the continuation prompt leaves out.
TEST(DiscoveryRun, AnExpiredThreadStartsAgainWithTheWholeEvidence) {
  struct Row {
    const char* name;
    bool expired;
    bool retry_answers;
  } rows[] = {
      {"the service still holds the thread", false, true},
      {"the thread expired", true, true},
      {"the thread expired and the fresh start fails", true, false},
  };
  const std::string found = R"({"candidates": [{"name": "Gull Station", "kind": "station"}]})";
  for (const auto& row : rows) {
    DiscoveryRunBook t;
    testing::openai::ResponsesModel model;
    model.then({.text = found});
    // Only requests that succeed use up a scripted answer. The second one serves the continued
    // request or the fresh start; without it the fresh start meets a server error.
    if (row.retry_answers) model.then({.text = found});
    t.gateway.fallback(testing::kGatewayText, model.through_gateway());
    auto first = t.run("generate_manuscript_location_candidates", t.request());
    ASSERT_TRUE(first.ok) << row.name << ": " << first.payload;
    const std::string earlier = first.value()["responseId"];
    if (row.expired) model.forget(earlier);

    json::Value request = t.request();
    request["previousResponseId"] = earlier;
    auto r = t.run("generate_manuscript_location_candidates", request);
    const auto got = t.gateway.received(testing::kGatewayText);
    // With an expired thread there are three requests: the first run, the refused continuation and
    // the fresh start. Otherwise there are two.
    ASSERT_EQ(got.size(), row.expired ? 3u : 2u) << row.name;
    EXPECT_EQ(got[1].json()["input"]["body"]["previous_response_id"], earlier) << row.name;
    if (!row.retry_answers) {
      EXPECT_FALSE(r.ok) << row.name;
      EXPECT_EQ(r.payload, "The server had an error while processing your request.") << row.name;
      // The one record belongs to the first run; the failed second run adds none.
      EXPECT_EQ(t.book.provenance().size(), 1u) << row.name;
      continue;
    }
    ASSERT_TRUE(r.ok) << row.name << ": " << r.payload;
    // a fresh thread carries the evidence the lost one held; the run keeps its new id
    const json::Value last = got.back().json()["input"]["body"];
    EXPECT_EQ(last.contains("previous_response_id"), !row.expired) << row.name;
    EXPECT_EQ(last["input"],
              input_of(ai::manuscript_discovery_prompt(ai::DiscoveryKind::Location,
                                                       row.expired ? std::optional(t.evidence()) : std::nullopt, {})))
        << row.name;
    // The id is the second one in both successful rows, because the refused continuation never
    // produced a response of its own.
    EXPECT_EQ(r.value()["responseId"], "resp_2") << row.name;
    EXPECT_EQ(r.value()["candidates"][0]["name"], "Gull Station") << row.name;
    EXPECT_EQ(t.book.provenance().back()["responseId"], "resp_2") << row.name;
  }
}

// A book without evidence still gets a complete, cached result, but no provenance, since no model
// was involved.
TEST(DiscoveryRun, NoEvidenceMeansNoModelCall) {
  DiscoveryBook book;
  book.chapter("manuscript/chapter-01.md", "Draft", "Left out.\n", false);
  StandIn gateway;
  // The path names a folder inside the book, and the result is still stored at the book's root. No
  // gateway address or token is given, so an empty book can be searched without either.
  auto r =
      call("generate_manuscript_character_candidates", args_of({{"projectPath", (book.root / "manuscript").string()}}));
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_TRUE(gateway.received().empty());
  const json::Value got = r.value();
  EXPECT_EQ(got["summary"], "No characters found because no manuscript-page evidence is available.");
  EXPECT_EQ(got["contextSummary"], "No manuscript-page evidence was available.");
  EXPECT_EQ(got["evidenceCount"], 0);
  EXPECT_EQ(got["sourceSelectionHash"], "cbf29ce484222325");
  EXPECT_EQ(got["candidates"], json::Value::array());
  EXPECT_TRUE(got["provenanceId"].is_null());
  EXPECT_EQ(book.read(".vozododer/manuscript-intelligence/characters.json"),
            rec::to_pretty(rec::read_text<ai::DiscoveryResult>(r.payload).value()) + "\n");
  EXPECT_TRUE(book.provenance().empty());
}

TEST(DiscoveryRun, FailedRunsChangeNothing) {
  struct Case {
    std::string what;
    // The set-up may script the gateway, change the request or both, and it runs after the default
    // request was built so that its changes win.
    std::function<void(DiscoveryRunBook&, json::Value&)> set_up;
    std::string want;  // the error text, or its start when it ends with "..."
  };
  const std::vector<Case> cases = {
      {"not JSON",
       [](DiscoveryRunBook& t, json::Value&) {
         t.gateway.enqueue(testing::kGatewayText, gw::text("I found nothing."));
       },
       "The manuscript character analysis response was incomplete or unreadable. Try again; a debug log was saved for "
       "this run."},
      {"empty reply", [](DiscoveryRunBook& t, json::Value&) { t.gateway.enqueue(testing::kGatewayText, gw::text("")); },
       "The AI provider returned an empty response."},
      {"gateway error",
       [](DiscoveryRunBook& t, json::Value&) {
         t.gateway.enqueue(testing::kGatewayText, gw::error(429, "Monthly limit reached."));
       },
       "Monthly limit reached."},
      {"closed port", [](DiscoveryRunBook&, json::Value& r) { r["aiGatewayUrl"] = testing::closed_port_url(); },
       "Vozododer Managed AI could not complete the request."},
      {"signed out", [](DiscoveryRunBook&, json::Value& r) { r["aiAccessToken"] = "  "; },
       "Sign in is required to use Vozododer Managed AI."},
      {"not a book", [](DiscoveryRunBook& t, json::Value& r) { r["projectPath"] = t.book.home.root.string(); },
       "Not a book project: ..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiscoveryRunBook t;
    // Written in a spacing that the cache writer does not use, so even a rewrite of the same
    // content would show up when the file is compared afterwards.
    const std::string earlier = "{\"summary\": \"earlier run\"}\n";
    t.book.write(".vozododer/manuscript-intelligence/characters.json", earlier);
    json::Value request = t.request();
    c.set_up(t, request);
    auto r = t.run("generate_manuscript_character_candidates", request);
    ASSERT_FALSE(r.ok) << r.payload;
    // A trailing "..." marks an expectation that gives only the start of the message, here because
    // the rest contains a folder path that changes with each run. The three dots are cut off
    // before comparing.
    if (c.want.ends_with("..."))
      EXPECT_EQ(r.payload.rfind(c.want.substr(0, c.want.size() - 3), 0), 0u) << r.payload;
    else
      EXPECT_EQ(r.payload, c.want);
    EXPECT_EQ(t.book.read(".vozododer/manuscript-intelligence/characters.json"), earlier);
    EXPECT_EQ(t.book.cache_folder(), (std::vector<std::string>{"characters.json"}));
    EXPECT_TRUE(t.book.provenance().empty());
  }
}

// The reply is 7 + 600 + 300 = 907 bytes but only 607 characters long, so the log shows which unit
// each of its two measures uses.
TEST(DiscoveryRun, UnreadableReplyIsLoggedWithItsTail) {
  DiscoveryRunBook t;
  std::string reply = "Sorry, ";
  for (int i = 0; i < 300; ++i) reply += "\xC3\xA9";  // 300 two-byte characters
  for (int i = 0; i < 300; ++i) reply += "z";
  t.gateway.enqueue(testing::kGatewayText, gw::text(reply, "gw_9", "resp_bad"));
  auto r = t.run("generate_manuscript_location_candidates", t.request());
  ASSERT_FALSE(r.ok);
  const auto events = t.book.log_events("manuscript_discovery_parse_failed");
  ASSERT_EQ(events.size(), 1u);
  const json::Value& e = events[0];
  EXPECT_EQ(e["level"], "error");
  EXPECT_EQ(e["target"], "manuscript-intelligence");
  EXPECT_EQ(e["feature"], "manuscript-location-discovery");
  EXPECT_EQ(e["stage"], "parse");
  EXPECT_EQ(e["message"],
            "Could not parse location discovery JSON: The AI returned manuscript characters in an "
            "unreadable format.");
  EXPECT_EQ(e["metadata"]["discoveryType"], "locations");
  EXPECT_EQ(e["metadata"]["evidenceCount"], 2);
  EXPECT_EQ(e["metadata"]["responseId"], "resp_bad");
  // The length is logged in bytes, so it is 907 here.
  EXPECT_EQ(e["metadata"]["contentLength"], reply.size());
  std::string tail;
  // The logged tail is the last 500 characters: the 300 plain letters and the 200 two-byte ones
  // before them, 700 bytes in all. Counting bytes would keep only 100 of the two-byte letters.
  for (int i = 0; i < 200; ++i) tail += "\xC3\xA9";
  EXPECT_EQ(e["metadata"]["contentTail"], tail + std::string(300, 'z'));
  EXPECT_FALSE(t.book.exists(".vozododer/manuscript-intelligence/locations.json"));
}

TEST(DiscoveryLoad, StoredResults) {
  DiscoveryBook book;
  auto load = [&](const std::string& command) { return call(command, path_args(book)); };
  const std::string empty =
      R"({"summary":"","contextSummary":"","evidenceCount":0,"generatedAt":"","responseId":null,"provenanceId":null,"sourceSelectionHash":null,"candidates":[]})";
  EXPECT_EQ(load("load_manuscript_location_candidates").payload, empty);
  // A file holding nothing but white space is treated like a missing one, while the cut-off JSON
  // below is an error.
  book.write(".vozododer/manuscript-intelligence/locations.json", " \n\t");
  EXPECT_EQ(load("load_manuscript_location_candidates").payload, empty);
  book.write(".vozododer/manuscript-intelligence/locations.json", "{\"summary\": ");
  auto bad = load("load_manuscript_location_candidates");
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(bad.payload.rfind("Saved manuscript location analysis is unreadable: ", 0), 0u) << bad.payload;
  // The unreadable file stays as it is; loading neither deletes nor replaces it.
  EXPECT_EQ(book.read(".vozododer/manuscript-intelligence/locations.json"), "{\"summary\": ");
  // a stored file is normalised as stored: ids trimmed (blank ones gone), default summaries filled
  book.write(".vozododer/manuscript-intelligence/characters.json",
             R"({"responseId": "  ", "provenanceId": " ai_1 ", "generatedAt": " 2026-01-01T00:00:00.000Z ",
                 "evidenceCount": 7, "candidates": [{"name": "Mara", "kind": "hero"}]})");
  auto stored = load("load_manuscript_character_candidates");
  ASSERT_TRUE(stored.ok) << stored.payload;
  const json::Value got = stored.value();
  EXPECT_TRUE(got["responseId"].is_null());
  EXPECT_EQ(got["provenanceId"], "ai_1");
  EXPECT_EQ(got["generatedAt"], "2026-01-01T00:00:00.000Z");
  // The stored count is kept, although this book has no chapters at all; loading does not gather
  // the evidence again.
  EXPECT_EQ(got["evidenceCount"], 7);
  EXPECT_EQ(got["summary"], "Found 1 character candidate.");
  EXPECT_EQ(got["candidates"][0]["kind"], "other");
  EXPECT_EQ(got["candidates"][0]["id"], "mara");

  // The home folder used by the test is not itself a book, so loading and asking for the context
  // must both refuse it with the same message.
  auto outside =
      call("load_manuscript_item_candidates", json::to_compact(json::Value{{"projectPath", book.home.root.string()}}));
  ASSERT_FALSE(outside.ok);
  EXPECT_EQ(outside.payload, "Not a book project: " + book.home.root.string());
  auto ctx = call("get_manuscript_intelligence_context",
                  json::to_compact(json::Value{{"projectPath", book.home.root.string()}}));
  EXPECT_EQ(ctx.payload, outside.payload);
}

// ---- soundness: files held inside the book, nothing left behind by a failed run ------------

TEST(DiscoverySoundness, CacheThatCannotBeWrittenLeavesNoProvenance) {
  struct Case {
    std::string what;
    std::function<void(DiscoveryBook&)> set_up;
  };
  // The first case blocks the cache folder itself; the second lets the folder exist but puts a
  // directory where the finished file has to go.
  const std::vector<Case> cases = {
      {"cache folder is a file", [](DiscoveryBook& b) { b.write(".vozododer/manuscript-intelligence", "x"); }},
      {"cache file is a folder",
       [](DiscoveryBook& b) { fs::create_directories(b.root / ".vozododer/manuscript-intelligence/characters.json"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiscoveryRunBook t;
    c.set_up(t.book);
    t.gateway.enqueue(testing::kGatewayText, gw::text(kReply));
    auto r = t.run("generate_manuscript_character_candidates", t.request());
    ASSERT_FALSE(r.ok) << r.payload;
    // The request did reach the gateway, so the failure concerns storing the result. A record
    // written before the cache was in place would be left pointing to a result that nobody can
    // load.
    EXPECT_EQ(t.gateway.received(testing::kGatewayText).size(), 1u);
    EXPECT_TRUE(t.book.provenance().empty());
  }
}

TEST(DiscoverySoundness, ProvenanceThatCannotBeWrittenLeavesTheCacheAsItWas) {
  DiscoveryRunBook t;
  const std::string earlier = "{\"summary\": \"earlier run\"}\n";
  t.book.write(".vozododer/manuscript-intelligence/items.json", earlier);
  // A directory at the path of the provenance file makes appending to it fail, which gives the
  // system's "Is a directory" message.
  fs::create_directories(t.book.root / ".vozododer/ai/provenance.jsonl");
  t.gateway.enqueue(testing::kGatewayText, gw::text(kReply));
  auto r = t.run("generate_manuscript_item_candidates", t.request());
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.payload, "Is a directory (os error 21)");
  EXPECT_EQ(t.book.read(".vozododer/manuscript-intelligence/items.json"), earlier);
  // The new cache file was never left in place, and its temporary form is gone too, so a failed
  // record costs neither the earlier result nor a stray file.
  EXPECT_EQ(t.book.cache_folder(), (std::vector<std::string>{"items.json"}));
}

// The book opened in another process while a run stands between writing its cache file and
// putting it in place: the opening's sweep for what killed writers left does not take the file.
TEST(DiscoverySoundness, OpeningTheBookMeanwhileLeavesTheRunsCacheFile) {
  if (!testing::PausedRunner::available()) GTEST_SKIP() << "strace cannot trace a process here";
  DiscoveryRunBook t;
  t.gateway.enqueue(testing::kGatewayText, gw::text(kReply, "gw_1", "resp_items"));
  // the run's only synced write: the cache file under its temporary name
  testing::PausedRunner run({"generate_manuscript_item_candidates", args_of(t.request())}, "fsync", 1);
  // Everything below depends on the run standing still at this point, so the test ends here if it
  // was never stopped.
  ASSERT_TRUE(run.wait_until_stopped()) << run.result().err;
  // The second process must open the book while the first is still halted; a run that blocked the
  // opening would make this fail.
  const testing::RunnerResult opened = testing::run_runner({"open_vozododer_project", path_args(t.book)});
  ASSERT_EQ(opened.exit_code, 0) << opened.err;
  const testing::RunnerResult& done = run.resume_and_finish();
  ASSERT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(t.book.cache_folder(), (std::vector<std::string>{"items.json"}));
  const json::Value cached = json::parse(t.book.read(".vozododer/manuscript-intelligence/items.json")).value();
  EXPECT_EQ(cached["responseId"], "resp_items");
  EXPECT_EQ(cached["candidates"][0]["name"], "Brass Lamp");
  // The finished run left one record, and the cached result names it, so the two files still
  // belong together after the interruption.
  ASSERT_EQ(t.book.provenance().size(), 1u);
  EXPECT_EQ(t.book.provenance()[0]["id"], cached["provenanceId"]);
}

TEST(DiscoverySoundness, CacheFolderLeadingOutOfTheBookIsRefused) {
  DiscoveryBook book;
  const fs::path elsewhere = book.home.root / "elsewhere";
  fs::create_directories(elsewhere);
  // The file carries the name the cache would use, so a run following the link would overwrite it
  // and a load would return its summary.
  std::ofstream(elsewhere / "characters.json") << "{\"summary\": \"not the book's\"}";
  fs::create_directories(book.root / ".vozododer");
  fs::create_symlink(elsewhere, book.root / ".vozododer/manuscript-intelligence");

  // This book has no chapters, so the run needs no gateway and would go straight to storing its
  // empty result; the linked folder is what stops it.
  auto run = call("generate_manuscript_character_candidates", args_of({{"projectPath", book.path()}}));
  ASSERT_FALSE(run.ok) << run.payload;
  EXPECT_NE(run.payload.find("must stay inside the project."), std::string::npos) << run.payload;
  auto load = call("load_manuscript_character_candidates", path_args(book));
  ASSERT_FALSE(load.ok) << load.payload;
  EXPECT_NE(load.payload.find("must stay inside the project."), std::string::npos) << load.payload;
  EXPECT_EQ(core::read_file(elsewhere / "characters.json").value(), "{\"summary\": \"not the book's\"}");
  // Counting the names as well as comparing the content shows that not even a temporary file was
  // written through the link.
  std::size_t names = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(elsewhere)) ++names;
  EXPECT_EQ(names, 1u);
}

}  // namespace
}  // namespace voz::discoverytest
