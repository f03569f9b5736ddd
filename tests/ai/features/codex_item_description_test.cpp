// generate_codex_item_description through the command table against a gateway stand-in on
// loopback: the manuscript context it gathers, the request it sends, the cleaning of the
// answer, its provenance, and the runs that stop before or after the model call.
#include <gtest/gtest.h>

#include "ai/features/codex_item_description.hpp"
#include "tests/ai/features/discovery_book.hpp"

namespace voz::discoverytest {
namespace {

namespace gw = testing::gateway;
using testing::call;
using testing::StandIn;

// The fence is kept as a constant so that prompts and replies can be built around it by joining
// strings.
const std::string kFence = "```";

struct ItemRun {
  DiscoveryBook book;
  StandIn gateway;
  ItemRun() {
    book.chapter("manuscript/act-1/chapter-01.md", "The Ferry", "# The Ferry\n\nMara lit the brass lamp.\n");
    // The last argument keeps this chapter out of the prose. Its green lamp contradicts nothing in
    // the expected prompt because user_message holds only the first chapter.
    book.chapter("manuscript/act-1/chapter-02.md", "Draft", "The lamp was green here.\n", false);
  }
  // The extra fields are laid over the defaults and win where both name a key. The item name is
  // padded on purpose; the prompt must contain plain "Brass Lamp".
  json::Value request(const std::string& extra_json = "{}") const {
    json::Value r = {{"projectPath", book.path()},
                     {"itemName", "  Brass Lamp "},
                     {"aiGatewayUrl", gateway.url()},
                     {"aiAccessToken", "tok-item"}};
    const json::Value extra = json::parse(extra_json).value();
    for (const auto& [k, v] : extra.items()) r[k] = v;
    return r;
  }
  testing::CallResult run(const json::Value& request) const {
    return call("generate_codex_item_description", args_of(request));
  }
  // at(0) throws when no request has arrived, so call this only after a run that reached the
  // gateway.
  json::Value body() const { return gateway.received(testing::kGatewayText).at(0).json()["input"]["body"]; }
};

const std::string kSystem =
    "You are Vozododer's canon assistant. Derive concise item descriptions only from supplied manuscript prose. Do not "
    "invent unsupported properties. If evidence is thin, write a cautious description that says what is known or "
    "implied. Return plain text only.";

// Only the label varies between tests. The chapter's own "# The Ferry" line is missing from the
// fenced prose, since the title line above already carries it.
std::string user_message(const std::string& label) {
  return "User:\nUsing the supplied manuscript prose, answer this question:\n\nWhat is Brass Lamp, and how would you "
         "describe "
         "it in 100 words or less for a Codex item description?\n\nRules:\n- Return only the description text.\n- 100 "
         "words or less.\n- No heading, bullets, Markdown, citations, or quotation marks.\n- Prefer concrete story "
         "facts "
         "over generic wording.\n- If the context does not establish a detail, do not invent it.\n\nItem path: " +
         label + "\n\nContext:\npath: manuscript/act-1/chapter-01.md\ntitle: The Ferry\n" + kFence +
         "markdown\nMara lit the brass lamp.\n" + kFence;
}

TEST(CodexItemDescription, SavedItemRequestAnswerAndProvenance) {
  ItemRun t;
  // The reply is wrapped twice, in a fence labelled "text" and in curly quotes. Both have to go
  // before the description is returned.
  t.gateway.enqueue(
      testing::kGatewayText,
      gw::text(kFence + "text\n\u201CA brass ship's lamp that Mara lights on the ferry.\u201D\n" + kFence));
  // The leading space in the path tells two uses apart: the prompt and codexEntryIds get it
  // trimmed, while documentId and sourceDocumentId keep it as given.
  auto r = t.run(t.request(R"({"itemPath": " codex/items/brass-lamp.md", "model": "gpt-5.4-mini"})"));
  ASSERT_TRUE(r.ok) << r.payload;
  // The text comparison fixes the key order as well as the values. The id differs from run to run,
  // so it is taken from the stored record, which also proves that the two agree.
  EXPECT_EQ(r.payload, R"({"description":"A brass ship's lamp that Mara lights on the ferry.",)"
                       R"("contextSource":"manuscript prose","provenanceId":)" +
                           json::to_compact(t.book.provenance().at(0)["id"]) + "}");

  const json::Value envelope = t.gateway.received(testing::kGatewayText).at(0).json();
  EXPECT_EQ(envelope["feature"], "codex_item_description");
  EXPECT_EQ(envelope["documentId"], " codex/items/brass-lamp.md");
  // Equality on the whole body means that an added field, such as a temperature, fails the test.
  // The token limit is 260 for the answer plus 4096 for reasoning, which makes 4356.
  EXPECT_EQ(t.body(), (json::Value{{"model", "gpt-5.4-mini"},
                                   {"instructions", kSystem},
                                   {"input", user_message("codex/items/brass-lamp.md")},
                                   // 260 for the answer and room for a medium effort's reasoning; a
                                   // reasoning model takes no temperature
                                   {"max_output_tokens", 4356},
                                   {"reasoning", {{"effort", "medium"}}},
                                   {"text", {{"verbosity", "low"}}}}));

  json::Value prov = t.book.provenance().at(0);
  EXPECT_EQ(prov["usageEventIds"].size(), 1u);
  // These values change with each run or come from the gateway, so they are removed before the
  // rest is compared as a whole. The number of usage events is checked first, while it is still
  // there.
  for (const char* k : {"createdAt", "id", "operationId", "usageEventIds"}) prov.erase(k);
  EXPECT_EQ(prov, (json::Value{{"acceptedByUser", false},
                               {"codexEntryIds", json::Value::array({"codex/items/brass-lamp.md"})},
                               {"contextSource", "manuscript prose"},
                               {"mode", "codex-item-description"},
                               {"model", "gpt-5.4-mini"},
                               {"promptTemplateVersion", "ai-prompts-v1"},
                               {"provider", "openai"},
                               {"sourceDocumentId", " codex/items/brass-lamp.md"}}));
}

TEST(CodexItemDescription, UnsavedItemAndRequestedSettings) {
  ItemRun t;
  // The heading line is dropped, and the line break and the blank line between the sentences
  // shrink to one space, giving "A lamp. It burns whale oil."
  t.gateway.enqueue(testing::kGatewayText, gw::text("# Brass Lamp\r\nA lamp.\r\n\r\nIt burns whale oil."));
  // A blank path counts as an item not saved yet: the prompt and codexEntryIds use the label
  // "unsaved item", while sourceDocumentId becomes null. No model is given, so the default is
  // used.
  auto r = t.run(t.request(R"({"itemPath": "  ", "reasoningEffort": "high", "verbosity": "high"})"));
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["description"], "A lamp. It burns whale oil.");
  const json::Value body = t.body();
  EXPECT_EQ(body["input"], user_message("unsaved item"));
  EXPECT_EQ(body["reasoning"]["effort"], "high");
  EXPECT_EQ(body["text"]["verbosity"], "high");
  EXPECT_EQ(body["model"], "gpt-5.5");
  const json::Value prov = t.book.provenance().at(0);
  EXPECT_TRUE(prov["sourceDocumentId"].is_null());
  EXPECT_EQ(prov["codexEntryIds"], json::Value::array({"unsaved item"}));
}

TEST(CodexItemDescription, ContextStopsOnceItPassesItsLimit) {
  DiscoveryBook book;
  for (int i = 1; i <= 12; ++i) {
    char name[64];
    // The zero-padded number keeps name order equal to chapter order; otherwise chapter-10 would
    // sort before chapter-2 and the checks on 10 and 11 would mean something else.
    std::snprintf(name, sizeof name, "manuscript/chapter-%02d.md", i);
    // Each chapter is 5,000 copies of one letter, from b for the first to m for the twelfth. The
    // prose therefore cannot contain "path: ", which is counted below. Ten chapters make 50,000
    // letters, and the eleventh is left out.
    book.chapter(name, "C" + std::to_string(i), std::string(5000, 'a' + i));
  }
  auto context = ai::item_description_context(book.root);
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->contextSource, "manuscript prose");
  std::size_t blocks = 0;
  // Counts the context blocks by their path label. The step past each match is needed, or find
  // would return the same position forever.
  for (std::size_t at = 0; (at = context->context.find("path: ", at)) != std::string::npos; ++at) ++blocks;
  EXPECT_EQ(blocks, 10u);
  EXPECT_NE(context->context.find("chapter-10.md"), std::string::npos);
  EXPECT_EQ(context->context.find("chapter-11.md"), std::string::npos);
}

TEST(CodexItemDescription, CleaningTheAnswer) {
  std::string long_text;
  // After each seventh word the gap is " \n " instead of a space, so the expected text is reached
  // only if runs of whitespace, line breaks included, are joined into one space.
  for (int i = 1; i <= 150; ++i) long_text += "w" + std::to_string(i) + (i % 7 ? " " : " \n ");
  std::string first_hundred;
  // The cut falls after w100 with no trailing space and no mark to show that words were dropped.
  for (int i = 1; i <= 100; ++i) first_hundred += (i > 1 ? " w" : "w") + std::to_string(i);
  struct Case {
    std::string reply;
    std::string want;
  };
  // The first reply has doubled quotes and two closing fences in a row, so removing one layer
  // would not be enough. The last shows that cleaning may leave an empty string; the command turns
  // that into an error, as the heading-only run below shows.
  for (const auto& c : std::vector<Case>{
           {kFence + "markdown\n\"\"A lamp.\"\"\n" + kFence + kFence, "A lamp."},
           {kFence + "\nA lamp.\n" + kFence, "A lamp."},
           {"## Heading\nA lamp.", "A lamp."},
           {long_text, first_hundred},
           {"# Only a heading", ""},
       }) {
    EXPECT_EQ(ai::clean_generated_item_description(c.reply), c.want) << c.reply;
  }
}

TEST(CodexItemDescription, RunsThatFail) {
  struct Case {
    std::string what;
    std::function<void(ItemRun&, json::Value&)> set_up;
    std::string want;
    // Separates runs that stop before the model call from those that fail on what came back.
    bool asks_model;
  };
  // The "no book prose" row writes chapter one again with the flag off. Chapter two is already
  // left out, so no prose remains and the run ends before the gateway is asked.
  const std::vector<Case> cases = {
      {"blank name", [](ItemRun&, json::Value& r) { r["itemName"] = "   "; },
       "Name the item before asking AI for a description.", false},
      {"no book prose",
       [](ItemRun& t, json::Value&) { t.book.chapter("manuscript/act-1/chapter-01.md", "The Ferry", "x", false); },
       "Add manuscript chapters before deriving an item description.", false},
      {"heading only", [](ItemRun& t, json::Value&) { t.gateway.enqueue(testing::kGatewayText, gw::text("# Lamp")); },
       "The AI did not return a usable item description.", true},
      {"gateway error",
       [](ItemRun& t, json::Value&) { t.gateway.enqueue(testing::kGatewayText, gw::error(500, "Upstream failed.")); },
       "Upstream failed.", true},
      {"signed out", [](ItemRun&, json::Value& r) { r.erase("aiGatewayUrl"); },
       "Sign in is required to use Vozododer Managed AI.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ItemRun t;
    json::Value request = t.request();
    // The change is made after the request is built, so it can remove a field as well as replace
    // one.
    c.set_up(t, request);
    auto r = t.run(request);
    ASSERT_FALSE(r.ok) << r.payload;
    EXPECT_EQ(r.payload, c.want);
    EXPECT_EQ(t.gateway.received(testing::kGatewayText).size(), c.asks_model ? 1u : 0u);
    // This holds even for the heading-only run, where the gateway did answer: a record is kept
    // only for a description that can be used.
    EXPECT_TRUE(t.book.provenance().empty());
  }
}

// The description still reaches the author when its provenance cannot be recorded, and the
// failure is written to the application log instead of passing unnoticed.
TEST(CodexItemDescription, FailedProvenanceIsLogged) {
  ItemRun t;
  // A folder standing where the record file should be makes opening it for writing fail, whatever
  // rights the test runs with. The logged message below is the system's error for that case.
  fs::create_directories(t.book.root / ".vozododer/ai/provenance.jsonl");
  t.gateway.enqueue(testing::kGatewayText, gw::text("A lamp."));
  auto r = t.run(t.request(R"({"itemPath": "codex/items/brass-lamp.md"})"));
  ASSERT_TRUE(r.ok) << r.payload;
  // The id is null rather than absent, so the caller can tell that the description has no saved
  // record.
  EXPECT_TRUE(r.value()["provenanceId"].is_null());
  const auto events = t.book.log_events("ai.provenance_write_failed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["level"], "error");
  EXPECT_EQ(events[0]["feature"], "codex-item-description");
  EXPECT_EQ(events[0]["message"], "Could not save the AI provenance record: Is a directory (os error 21)");
  EXPECT_EQ(events[0]["metadata"]["mode"], "codex-item-description");
}

}  // namespace
}  // namespace voz::discoverytest
