// generate_act_summary_for_manuscript_unit through the command table against the loopback
// gateway and Ollama stand-ins: the request that leaves the machine, the summary's heading,
// and the refusals.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ai/features/generation_book.hpp"

namespace voz::aitest {
namespace {

namespace gw = testing::gateway;
using testing::StandIn;
using V = std::vector<std::string>;

struct ActBook : GenerationBook {
  // Chapter 1 repeats its title as a heading in the body and chapter 2 does not, so the prompt
  // shows that block headings come from the title while the body is kept whole. Chapter 3 is not
  // included: the count must be 2 and "Cut." must not be sent.
  ActBook() {
    write("manuscript/act-1/index.md", "---\ntype: act\ntitle: The Crossing\n---\n# The Crossing\n");
    write("manuscript/act-1/chapter-1.md",
          "---\norder: 1\ntitle: Departure\ninclude_in_manuscript: true\n---\n# Departure\n\nThey left at dawn.\n");
    write("manuscript/act-1/chapter-2.md",
          "---\norder: 2\ntitle: Arrival\ninclude_in_manuscript: true\n---\nThey arrived.\n");
    write("manuscript/act-1/chapter-3.md", "---\norder: 3\ninclude_in_manuscript: false\n---\nCut.\n");
  }
  // The model is left empty so that each provider's default is used, and the path has backslashes
  // so that its normalised form can be checked in what is sent. The token is a distinctive text,
  // which lets a test search the book's files for it.
  json::Value request(const StandIn& gateway) const {
    return {{"projectPath", path()},         {"relativePath", "manuscript\\act-1\\index.md"},
            {"provider", "openai"},          {"model", ""},
            {"aiGatewayUrl", gateway.url()}, {"aiAccessToken", "tok-act-77"}};
  }
};

// The rule "---" stands between the two blocks but not after the last one. In the format section
// the placeholders, `{chapter_context}` among them, are expected literally, so filling in the
// chapters must not replace that mention too. The text ends without a line break.
const std::string kUserMessage =
    "Input context:\n\nAct title: The Crossing\nAct path: manuscript/act-1/index.md\nIncluded child chapters: 2\n\n"
    "---BEGIN CHILD CHAPTERS---\n"
    "## Chapter 1: Departure\npath: manuscript/act-1/chapter-1.md\n\n# Departure\n\nThey left at dawn.\n\n---\n\n"
    "## Chapter 2: Arrival\npath: manuscript/act-1/chapter-2.md\n\nThey arrived.\n"
    "---END CHILD CHAPTERS---\n\nChapter context format:\n\n"
    "Each included child chapter is inserted into `{chapter_context}` as:\n\n"
    "## Chapter {number}: {chapter_title}\npath: {chapter_relative_path}\n\n{chapter_body}\n\n"
    "Chapter blocks are separated by:\n\n---";

// The gateway, given the address and token, answers the summary; the request it gets is the
// summarising request with its fixed prompt.
TEST(ActSummary, ThroughTheGatewayWithTheSignedInToken) {
  ActBook b;
  StandIn gateway;
  // The first id given here, "gw_act", is the one expected later in the provenance record's
  // usageEventIds.
  gateway.enqueue(testing::kGatewayText, gw::text("### Act Purpose\n\nSetup.", "gw_act", "resp_act"));
  json::Value request = b.request(gateway);
  request["reasoningEffort"] = "low";
  request["verbosity"] = "high";
  auto res = call("generate_act_summary_for_manuscript_unit", request_args(request));
  ASSERT_TRUE(res.ok) << res.payload;
  // Read from the raw payload so that the order of the keys is checked, not only their presence.
  EXPECT_EQ(key_order(res.payload),
            (V{"provider", "model", "content", "provenanceId", "chapterCount", "chapterPaths"}));
  const json::Value v = res.value();
  EXPECT_EQ(v["provider"], "openai");
  EXPECT_EQ(v["model"], "gpt-5.5");
  // The reply opens with a level-three heading, which does not count as the summary's own, so "##
  // Act Summary" is put in front.
  EXPECT_EQ(v["content"], "## Act Summary\n\n### Act Purpose\n\nSetup.");
  EXPECT_EQ(v["chapterCount"], 2);
  EXPECT_EQ(v["chapterPaths"], json::Value::array({"manuscript/act-1/chapter-1.md", "manuscript/act-1/chapter-2.md"}));
  // the same chapters as the input command names
  auto input = call("build_act_summary_input_for_manuscript_unit",
                    request_args({{"projectPath", b.path()}, {"relativePath", "manuscript/act-1/index.md"}}));
  ASSERT_TRUE(input.ok) << input.payload;
  // The two commands were given the same act with different slashes and must still agree on its
  // chapters.
  EXPECT_EQ(input.value()["chapterPaths"], v["chapterPaths"]);
  EXPECT_EQ(input.value()["chapterCount"], v["chapterCount"]);

  const auto got = gateway.received(testing::kGatewayText);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header("Authorization"), "Bearer tok-act-77");
  const json::Value envelope = got[0].json();
  // executionTier is in this list and null below: it is sent as an explicit null and not left out.
  EXPECT_EQ(key_order(got[0].body), (V{"documentId", "executionTier", "feature", "input", "projectId"}));
  EXPECT_EQ(envelope["documentId"], "manuscript/act-1/index.md");
  EXPECT_TRUE(envelope["executionTier"].is_null());
  EXPECT_EQ(envelope["projectId"], b.path());
  const json::Value& body = envelope["input"]["body"];
  EXPECT_EQ(key_order(json::to_compact(body)),
            (V{"input", "instructions", "max_output_tokens", "model", "reasoning", "text"}));
  // The gateway takes one input text, so the user message carries a "User:" line in front; the
  // Ollama test expects the same message without it.
  EXPECT_EQ(body["input"], "User:\n" + kUserMessage);
  EXPECT_EQ(body["max_output_tokens"], 1800);
  EXPECT_EQ(body["model"], "gpt-5.5");
  EXPECT_EQ(body["reasoning"], (json::Value{{"effort", "low"}}));
  EXPECT_EQ(body["text"], (json::Value{{"verbosity", "high"}}));
  const std::string instructions = body["instructions"];
  // rfind with position 0 matches only at the very start, which makes it a prefix test.
  EXPECT_EQ(instructions.rfind("You are Vozododer's act-summary assistant for a working novelist.\n\nThe user is", 0),
            0u);
  EXPECT_NE(instructions.find("\nStart with exactly this heading:\n\n## Act Summary\n\nThen include"),
            std::string::npos);
  const std::string last_line =
      "Provide a concise bullet list of important unresolved threads that future chapters or acts may need to carry "
      "forward.";
  // Takes what follows the last line break, so a line break at the end of the prompt would give an
  // empty text and fail here.
  EXPECT_EQ(instructions.substr(instructions.rfind('\n') + 1), last_line);
  // 54 line breaks make 55 lines. The count catches lines added to or lost from the middle of the
  // prompt, which the checks above do not spell out.
  EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 54);

  const auto prov = b.lines(".vozododer/ai/provenance.jsonl");
  // One call leaves one record, and its id is the provenanceId handed back to the caller.
  ASSERT_EQ(prov.size(), 1u);
  EXPECT_EQ(prov[0]["id"], v["provenanceId"]);
  EXPECT_EQ(prov[0]["mode"], "summarize");
  EXPECT_EQ(prov[0]["sourceDocumentId"], "manuscript/act-1/index.md");
  EXPECT_EQ(prov[0]["usageEventIds"], json::Value::array({"gw_act"}));
  // the act file is left as it was
  EXPECT_EQ(b.read("manuscript/act-1/index.md"), "---\ntype: act\ntitle: The Crossing\n---\n# The Crossing\n");
  // The token belongs in the request header only and must not turn up in the files searched here.
  EXPECT_TRUE(b.files_holding("tok-act-77").empty());
}

// A code fence around the whole reply is removed only when it is closed, even if the closing marks
// follow the text directly, as in "Body.```". An unclosed fence stays, and because the text then
// starts with the fence, the heading is added although one stands inside. An existing heading is
// recognised by its opening characters, ignoring case, so "## ACT SUMMARY" and "## Act Summaryish"
// are both left alone, while the level-one "# Act Summary" is not taken for it.
TEST(ActSummary, TheReplyAlwaysStartsWithTheHeading) {
  struct Row {
    std::string reply;
    std::string content;
  } rows[] = {
      {"```markdown\n## Act Summary\n\nBody.\n```", "## Act Summary\n\nBody."},
      {"  ```md\r\n\r\nBody.```  ", "## Act Summary\n\nBody."},
      {"```\nBody.\n```", "## Act Summary\n\nBody."},
      {"## ACT SUMMARY\n\nKept as written.", "## ACT SUMMARY\n\nKept as written."},
      {"Plain paragraph.\n\nAnother.", "## Act Summary\n\nPlain paragraph.\n\nAnother."},
      {"```markdown\n## Act Summary\nnever closed", "## Act Summary\n\n```markdown\n## Act Summary\nnever closed"},
      {"## Act Summaryish", "## Act Summaryish"},
      {"# Act Summary\n\nOne level up.", "## Act Summary\n\n# Act Summary\n\nOne level up."},
  };
  ActBook b;
  StandIn gateway;
  // Replies are queued in row order and the next loop makes one call per row in the same order. A
  // call that used up two replies would shift every later row.
  for (const auto& row : rows) gateway.enqueue(testing::kGatewayText, gw::text(row.reply));
  for (const auto& row : rows) {
    auto res = call("generate_act_summary_for_manuscript_unit", request_args(b.request(gateway)));
    ASSERT_TRUE(res.ok) << row.reply << ": " << res.payload;
    EXPECT_EQ(res.value()["content"], row.content) << row.reply;
  }
}

TEST(ActSummary, ThroughOllama) {
  ActBook b;
  StandIn ollama;
  ollama.enqueue(testing::kOllamaChat, testing::ollama::chat("Short summary."));
  json::Value request = b.request(ollama);
  // The provider is recognised after trimming, and the empty model then becomes the Ollama default
  // instead of the gateway's.
  request["provider"] = " ollama ";
  // The base address ends in "/api/" with a slash, and the request must still arrive at the chat
  // route.
  request["ollamaBaseUrl"] = ollama.url() + "/api/";
  auto res = call("generate_act_summary_for_manuscript_unit", request_args(request));
  ASSERT_TRUE(res.ok) << res.payload;
  EXPECT_EQ(res.value()["provider"], "ollama");
  EXPECT_EQ(res.value()["model"], "llama3.2");
  EXPECT_EQ(res.value()["content"], "## Act Summary\n\nShort summary.");
  const auto got = ollama.received(testing::kOllamaChat);
  ASSERT_EQ(got.size(), 1u);
  const json::Value body = got[0].json();
  EXPECT_EQ(body["model"], "llama3.2");
  // Ollama gets the fixed prompt as a system message and the chapters as a user message, where the
  // gateway gets them as `instructions` and `input`.
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][0]["content"].get<std::string>().rfind("You are Vozododer's act-summary assistant", 0),
            0u);
  EXPECT_EQ(body["messages"][1], (json::Value{{"content", kUserMessage}, {"role", "user"}}));
  EXPECT_EQ(b.lines(".vozododer/ai/usage.jsonl").at(0)["feature"], "summarize");
}

TEST(ActSummary, Refusals) {
  struct Row {
    const char* name;
    // Laid over the usual request, so a row names only the keys that cause its refusal; nullptr
    // sends the key as null.
    json::Value extra;
    std::string error;
  } rows[] = {
      {"no access token", {{"aiAccessToken", nullptr}}, "Sign in is required to use Vozododer Managed AI."},
      {"no gateway address", {{"aiGatewayUrl", "  "}}, "Sign in is required to use Vozododer Managed AI."},
      {"a chapter instead of the act",
       {{"relativePath", "manuscript/act-1/chapter-1.md"}},
       "Select an act file before drafting an act summary."},
      {"outside the manuscript",
       {{"relativePath", "notes/act-1.md"}},
       "Act summaries can only be generated from manuscript act files."},
      {"leaving the book", {{"relativePath", "../elsewhere/act-1.md"}}, "Act path must stay inside the project."},
      {"Ollama is not listening",
       {{"provider", "ollama"}, {"ollamaBaseUrl", testing::closed_port_url() + "/api"}},
       "Could not connect to Ollama. Make sure Ollama is running."},
      {"the gateway is not listening",
       {{"aiGatewayUrl", testing::closed_port_url()}},
       "Vozododer Managed AI could not complete the request."},
  };
  for (const auto& row : rows) {
    ActBook b;
    StandIn gateway;
    expect_refused_before_sending(b, gateway, "generate_act_summary_for_manuscript_unit",
                                  with_keys(b.request(gateway), row.extra), row.error, row.name);
  }
}

}  // namespace
}  // namespace voz::aitest
