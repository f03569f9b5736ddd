// generate_book_snapshot_message through the command table against the loopback gateway and
// Ollama stand-ins, with the book's history read back by the git command line.
#include <gtest/gtest.h>

#include "tests/ai/features/generation_book.hpp"
#include "tests/support/git.hpp"

namespace voz::aitest {
namespace {

namespace gw = testing::gateway;
using testing::StandIn;
using V = std::vector<std::string>;

const std::string kSystem =
    "Write one concise Git commit message for a writer-facing book snapshot. Use plain language, no Markdown, no "
    "quotation marks, and no technical Git jargon in the final message.";
// Opens the user message, followed by a blank line and the summary. The first test compares the
// request byte for byte, so this text and the command's must change together.
const std::string kIntro =
    "Create a commit message from this privacy-conscious change summary. Do not infer plot details that are not "
    "present.";

// A book with one chapter and no repository yet, so that each test decides whether the command,
// another command or the author creates the history.
struct SnapshotBook : GenerationBook {
  SnapshotBook() { write("manuscript/chapter-1.md", "---\ntitle: One\n---\nThe first line.\n"); }
  // The output keeps git's closing newline, as in "true\n"; an unset config key gives an empty
  // string.
  std::string git(const std::string& args) const { return testing::git_output(book, args); }
  // Asks for gpt-5.1 while the gateway is expected to receive gpt-5.5, which lets a test tell a
  // replaced model from one passed through.
  json::Value request(const StandIn& gateway) const {
    return {{"projectPath", path()},
            {"provider", "openai"},
            {"model", "gpt-5.1"},
            {"aiGatewayUrl", gateway.url()},
            {"aiAccessToken", "tok-snap-3"}};
  }
};

TEST(SnapshotMessage, CreatesTheHistoryAndAsksTheGateway) {
  SnapshotBook b;
  ASSERT_FALSE(fs::exists(b.book / ".git"));
  StandIn gateway;
  // The answer is a list with a leading blank line and doubled marks. Only its first line with
  // text is kept, and all its list marks go, which leaves "Start the first chapter".
  gateway.enqueue(testing::kGatewayText, gw::text("\n  - - Start the first chapter\n- Add the book file\n", "gw_s"));
  json::Value request = b.request(gateway);
  request["projectPath"] = (b.book / "manuscript").string();  // a folder inside the book
  request["executionTier"] = "flex";
  auto res = call("generate_book_snapshot_message", request_args(request));
  ASSERT_TRUE(res.ok) << res.payload;
  // Read from the raw payload, because the order of the keys in the text is what is being checked.
  EXPECT_EQ(key_order(res.payload), (V{"message", "summary", "provenanceId"}));
  const json::Value v = res.value();
  EXPECT_EQ(v["message"], "Start the first chapter");
  const std::string summary = v["summary"];
  // The exact comparison stops where the diff stat begins. The .gitignore counts as added because
  // the command itself wrote it while setting up the history.
  EXPECT_EQ(summary.substr(0, summary.find("\nDiff stat:\n")),
            "Changed files:\n- Added: .gitignore\n- Added: book.md\n- Added: manuscript/chapter-1.md");

  // the book now has a history of its own, marked as the application's, and no snapshot yet
  EXPECT_EQ(b.git("rev-parse --show-toplevel"), b.path() + "\n");
  EXPECT_EQ(b.git("config --local --get vozododer.snapshots.managed"), "true\n");
  EXPECT_EQ(b.git("config --local --get user.name"), "Vozododer\n");
  // HEAD resolves to nothing because no commit exists; asking for a message must not take a
  // snapshot.
  EXPECT_EQ(b.git("rev-parse --verify -q HEAD"), "");
  EXPECT_NE(b.read(".gitignore").find("# Vozododer snapshot ignores\n"), std::string::npos);

  const auto got = gateway.received(testing::kGatewayText);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header("Authorization"), "Bearer tok-snap-3");
  // Built as text and not as JSON, so that key order, escaping and absent fields are all pinned.
  // The summary inside is the one the reply returned.
  const std::string body = R"({"input":)" + AiFixture::q("User:\n" + kIntro + "\n\n" + summary) +
                           R"(,"instructions":)" + AiFixture::q(kSystem) +
                           R"(,"max_output_tokens":180,"model":"gpt-5.5","reasoning":{"effort":"none"},)"
                           R"("text":{"verbosity":"low"}})";
  // The projectId is the root of the book, not the subfolder that was sent as projectPath.
  EXPECT_EQ(got[0].body, R"({"documentId":null,"executionTier":"flex","feature":"book_snapshot_message",)"
                         R"("input":{"body":)" +
                             body + R"(},"projectId":)" + AiFixture::q(b.path()) + "}");

  const auto prov = b.lines(".vozododer/ai/provenance.jsonl");
  ASSERT_EQ(prov.size(), 1u);
  EXPECT_EQ(key_order(b.read(".vozododer/ai/provenance.jsonl")),
            (V{"acceptedByUser", "createdAt", "executionTier", "id", "mode", "model", "operationId",
               "promptTemplateVersion", "provider", "usageEventIds"}));
  EXPECT_EQ(prov[0]["id"], v["provenanceId"]);
  EXPECT_EQ(prov[0]["mode"], "book-snapshot-message");
  EXPECT_EQ(prov[0]["model"], "gpt-5.5");
  EXPECT_EQ(prov[0]["provider"], "openai");
  EXPECT_EQ(prov[0]["executionTier"], "flex");
  // The id that came with the gateway's reply links this record to its usage event.
  EXPECT_EQ(prov[0]["usageEventIds"], json::Value::array({"gw_s"}));
  EXPECT_EQ(prov[0]["acceptedByUser"], false);
  EXPECT_EQ(prov[0]["promptTemplateVersion"], "ai-prompts-v1");
  // The access token may travel in the header, but it must not end up in any file of the book.
  EXPECT_TRUE(b.files_holding("tok-snap-3").empty());
}

TEST(SnapshotMessage, NothingNewSinceTheLastSnapshot) {
  SnapshotBook b;
  // Turning version control on already records the files as they stand, so nothing is left to
  // summarise straight afterwards.
  auto enabled = call("enable_book_version_control", request_args({{"projectPath", b.path()}}));
  ASSERT_TRUE(enabled.ok) << enabled.payload;
  StandIn gateway;
  auto res = call("generate_book_snapshot_message", request_args(b.request(gateway)));
  EXPECT_FALSE(res.ok);
  EXPECT_EQ(res.payload, "There are no new changes to summarize.");
  // The check for changes comes before the request, so an unchanged book costs no AI call.
  EXPECT_TRUE(gateway.received().empty());
  EXPECT_FALSE(fs::exists(b.book / ".vozododer/ai/provenance.jsonl"));

  // one change later, only that change is summarised
  b.write("manuscript/chapter-1.md", "---\ntitle: One\n---\nThe first line, revised.\n");
  // The quotation marks are part of the model's answer and have to be stripped from the message.
  gateway.enqueue(testing::kGatewayText, gw::text("\"Revise the opening\""));
  res = call("generate_book_snapshot_message", request_args(b.request(gateway)));
  ASSERT_TRUE(res.ok) << res.payload;
  EXPECT_EQ(res.value()["message"], "Revise the opening");
  const std::string summary = res.value()["summary"];
  EXPECT_EQ(summary.substr(0, summary.find("\nDiff stat:\n")), "Changed files:\n- Changed: manuscript/chapter-1.md");
  EXPECT_NE(summary.find("1 file changed"), std::string::npos) << summary;
}

TEST(SnapshotMessage, AnOwnRepositoryIsOpenedAsItIs) {
  SnapshotBook b;
  b.git("init -q");
  b.git("config user.name 'Ada Author'");
  b.git("config user.email ada@example.com");
  // Kept as bytes, so that any write to the author's settings shows up, not just a changed name or
  // a managed mark.
  const std::string config_before = b.read(".git/config");
  StandIn gateway;
  gateway.enqueue(testing::kGatewayText, gw::text("First draft"));
  auto res = call("generate_book_snapshot_message", request_args(b.request(gateway)));
  ASSERT_TRUE(res.ok) << res.payload;
  EXPECT_EQ(res.value()["message"], "First draft");
  EXPECT_EQ(b.read(".git/config"), config_before);
  EXPECT_EQ(b.git("config --local --get vozododer.snapshots.managed"), "");
}

TEST(SnapshotMessage, ProviderAndModelOptions) {
  struct Row {
    const char* name;
    json::Value extra;
    bool ollama;
    // What the gateway body must hold. The Ollama row leaves both empty because its branch does
    // not look at them.
    std::string reasoning, verbosity;
  } rows[] = {
      {"blank effort, no verbosity", {{"reasoningEffort", "  "}}, false, "none", "low"},
      {"explicit effort and verbosity",
       {{"reasoningEffort", "high"}, {"verbosity", "medium"}},
       false,
       "high",
       "medium"},
      {"a capital O is not Ollama", {{"provider", "Ollama"}}, false, "none", "low"},
      {"Ollama with blanks around", {{"provider", " ollama "}}, true, "", ""},
  };
  for (const auto& row : rows) {
    SnapshotBook b;
    StandIn server;
    // Both services have an answer ready on the same server, so a request sent to the wrong one
    // still succeeds and is caught by the counts below.
    server.enqueue(testing::kGatewayText, gw::text("Message"));
    server.enqueue(testing::kOllamaChat, testing::ollama::chat("Message"));
    json::Value request = b.request(server);
    request["ollamaBaseUrl"] = server.url() + "/api";
    for (const auto& [k, val] : row.extra.items()) request[k] = val;
    auto res = call("generate_book_snapshot_message", request_args(request));
    ASSERT_TRUE(res.ok) << row.name << ": " << res.payload;
    EXPECT_EQ(res.value()["message"], "Message") << row.name;
    const auto prov = b.lines(".vozododer/ai/provenance.jsonl");
    ASSERT_EQ(prov.size(), 1u) << row.name;
    if (row.ollama) {
      ASSERT_EQ(server.received(testing::kOllamaChat).size(), 1u) << row.name;
      EXPECT_TRUE(server.received(testing::kGatewayText).empty()) << row.name;
      const json::Value body = server.received(testing::kOllamaChat)[0].json();
      EXPECT_EQ(body["model"], "gpt-5.1") << row.name;  // the model as sent, trimmed
      // Ollama gets the same instructions as the gateway does, but as the first message of the
      // chat.
      EXPECT_EQ(body["messages"][0], (json::Value{{"content", kSystem}, {"role", "system"}})) << row.name;
      EXPECT_EQ(prov[0]["provider"], "ollama") << row.name;
      // A local call has its usage written in the book, under "summarize" and not under the
      // feature name that the gateway sees.
      EXPECT_EQ(b.lines(".vozododer/ai/usage.jsonl").at(0)["feature"], "summarize") << row.name;
    } else {
      ASSERT_EQ(server.received(testing::kGatewayText).size(), 1u) << row.name;
      const json::Value body = server.received(testing::kGatewayText)[0].json()["input"]["body"];
      EXPECT_EQ(body["reasoning"]["effort"], row.reasoning) << row.name;
      EXPECT_EQ(body["text"]["verbosity"], row.verbosity) << row.name;
      EXPECT_EQ(prov[0]["provider"], "openai") << row.name;
      // The request named no tier, and the record says so with null instead of a default.
      EXPECT_TRUE(prov[0]["executionTier"].is_null()) << row.name;
    }
  }
}

TEST(SnapshotMessage, ProviderFailuresLeaveNoProvenance) {
  struct Row {
    const char* name;
    // Fields laid over the base request. The empty one adds nothing, so that row sends the request
    // as it is.
    json::Value extra;
    std::string error;
  } rows[] = {
      {"no sign-in", {{"aiGatewayUrl", nullptr}}, "Sign in is required to use Vozododer Managed AI."},
      {"the gateway refuses", {}, "Snapshot messages are switched off."},
      {"Ollama is not listening",
       {{"provider", "ollama"}, {"ollamaBaseUrl", testing::closed_port_url() + "/api"}},
       "Could not connect to Ollama. Make sure Ollama is running."},
  };
  for (const auto& row : rows) {
    SnapshotBook b;
    StandIn gateway;
    // Queued in every row, but only the middle row expects its text; the other two must fail
    // before they reach the gateway.
    gateway.enqueue(testing::kGatewayText, gw::error(403, "Snapshot messages are switched off."));
    json::Value request = b.request(gateway);
    for (const auto& [k, val] : row.extra.items()) request[k] = val;
    auto res = call("generate_book_snapshot_message", request_args(request));
    EXPECT_FALSE(res.ok) << row.name;
    EXPECT_EQ(res.payload, row.error) << row.name;
    EXPECT_FALSE(fs::exists(b.book / ".vozododer/ai/provenance.jsonl")) << row.name;
    // the history was set up all the same
    EXPECT_EQ(b.git("config --local --get vozododer.snapshots.managed"), "true\n") << row.name;
  }
}

}  // namespace
}  // namespace voz::aitest
