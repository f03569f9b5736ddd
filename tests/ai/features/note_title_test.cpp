// generate_captured_ai_note_title through the command table against the loopback gateway and
// Ollama stand-ins: the request that leaves the machine, the cleaned title, and the notes it
// refuses before any request.
#include <gtest/gtest.h>

#include "tests/ai/features/generation_book.hpp"

namespace voz::aitest {
namespace {

namespace gw = testing::gateway;
using testing::StandIn;
using V = std::vector<std::string>;

// Both providers must send this text unchanged: the gateway test expects it under "instructions",
// the Ollama test as the system message.
const std::string kSystem =
    "Create a concise title for a saved Editorial Board note. Return only the title, no Markdown, no quotation "
    "marks, no trailing punctuation unless it is part of a quoted manuscript word. Keep it under 10 words.";

struct NoteBook : GenerationBook {
  // A captured Editorial Board note; `linked_title` and `scope` lines are left out when empty.
  void note(const std::string& rel, const std::string& scope, const std::string& linked_title,
            const std::string& body) const {
    // note_type and source mark the note as captured; the plain note in Refusals has neither and
    // is turned down. linked_title goes into the YAML as it is, so a caller who wants a blank but
    // present title passes the quotes too.
    std::string fm = "---\ntitle: Board note\ntype: note\nnote_type: ai-output\nsource: editorial-board\n";
    if (!scope.empty()) fm += "captured_scope: " + scope + "\n";
    fm += "linked_chapter: manuscript/ch.md\n";
    if (!linked_title.empty()) fm += "linked_chapter_title: " + linked_title + "\n";
    // board_member_name is what the prompt shows as "Advisor: Ada Editor".
    fm +=
        "board_member_id: editor-1\nboard_member_name: Ada Editor\ncaptured_at: 2026-12-01T10:00:00Z\n"
        "chapter_hash_algorithm: sha256\nchapter_hash_scope: body-after-frontmatter-normalized-lf\n"
        "chapter_body_sha256: 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n---\n";
    write(rel, fm + body);
  }
  // The model is empty, so the names the tests expect, gpt-5.5 and llama3.2, are the defaults of
  // each provider.
  json::Value request(const std::string& note_path, const StandIn& gateway) const {
    return {{"projectPath", path()}, {"notePath", note_path},         {"provider", "openai"},
            {"model", ""},           {"aiGatewayUrl", gateway.url()}, {"aiAccessToken", "tok-note-5"}};
  }
};

TEST(NoteTitle, ThroughTheGateway) {
  NoteBook b;
  b.note("notes/board/pacing.md", "chapter", "The Storm", "\nThe middle drags.\n");
  const std::string before = b.read("notes/board/pacing.md");
  StandIn gateway;
  // The answer is wrapped in bold marks, quotes and a line break, all of which must be gone from
  // the title.
  gateway.enqueue(testing::kGatewayText, gw::text("**\"Pacing in the storm chapter\"**\n", "gw_t"));
  json::Value request = b.request("notes\\board\\pacing.md", gateway);
  // notePath still counts from the book's root, and the request must carry that root as projectId,
  // so the book has to be found from the folder inside it.
  request["projectPath"] = (b.book / "notes").string();  // a folder inside the book
  request["executionTier"] = "flex";
  auto res = call("generate_captured_ai_note_title", request_args(request));
  ASSERT_TRUE(res.ok) << res.payload;
  // Read from the raw payload because the order of the keys is part of what is checked.
  EXPECT_EQ(key_order(res.payload), (V{"title", "provider", "model", "provenanceId"}));
  const json::Value v = res.value();
  EXPECT_EQ(v["title"], "Pacing in the storm chapter");
  EXPECT_EQ(v["provider"], "openai");
  EXPECT_EQ(v["model"], "gpt-5.5");

  const auto got = gateway.received(testing::kGatewayText);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header("Authorization"), "Bearer tok-note-5");
  // Compared as exact text, so key order counts as well as values. In these raw strings \n is the
  // two-character JSON escape. The blank line before the note's text and the line break after it
  // are gone.
  const std::string body = R"({"input":"User:\nAdvisor: Ada Editor\nChapter: The Storm\n\nSaved note content:\n\n)"
                           R"(The middle drags.","instructions":)" +
                           AiFixture::q(kSystem) +
                           R"(,"max_output_tokens":80,"model":"gpt-5.5","reasoning":{"effort":"none"},)"
                           R"("text":{"verbosity":"low"}})";
  // documentId has forward slashes although the request used backslashes, and the execution tier
  // is passed on beside the input, not within it.
  EXPECT_EQ(got[0].body, R"({"documentId":"notes/board/pacing.md","executionTier":"flex","feature":"ai_note_title",)"
                         R"("input":{"body":)" +
                             body + R"(},"projectId":)" + AiFixture::q(b.path()) + "}");

  const auto prov = b.lines(".vozododer/ai/provenance.jsonl");
  ASSERT_EQ(prov.size(), 1u);
  // The id handed to the caller must lead to this one record.
  EXPECT_EQ(prov[0]["id"], v["provenanceId"]);
  EXPECT_EQ(prov[0]["mode"], "ai-note-title");
  EXPECT_EQ(prov[0]["sourceDocumentId"], "notes/board/pacing.md");
  // the note is only read
  EXPECT_EQ(b.read("notes/board/pacing.md"), before);
  // The token belongs in the Authorization header and must not be left in the book's files.
  EXPECT_TRUE(b.files_holding("tok-note-5").empty());
}

// What the model is told about the note, and how its answer becomes the title.
TEST(NoteTitle, ChapterLineNoteTextAndTitleCleaning) {
  // The first strings describe the note and the model's answer, the last three what must come of
  // them. When the linked title is blank or absent, the scope decides the chapter line: "book"
  // gives "whole book", while "chapter" or no scope gives "linked chapter".
  struct Row {
    const char* name;
    std::string scope, linked_title, body;
    std::string answer;
    std::string chapter_line, note_text, title;
  } rows[] = {
      {"a blank linked title on a book note", "book", "\"  \"", "Body.", "Whole-book notes", "Chapter: whole book",
       "Body.", "Whole-book notes"},
      {"a blank linked title on a chapter note", "chapter", "\"  \"", "Body.", "t", "Chapter: linked chapter", "Body.",
       "t"},
      {"no scope", "", "", "Body.", "t", "Chapter: linked chapter", "Body.", "t"},
      {"a long body is cut", "book", "", std::string(6001, 'x'), "t", "Chapter: whole book",
       std::string(6000, 'x') + "\n[truncated]", "t"},
      {"quotes off the whole answer before its first line", "book", "", "Body.", "\"First line\"\nsecond\"",
       "Chapter: whole book", "Body.", "First line\""},
      {"an answer of only markup", "book", "", "Body.", " **\"\"** ", "Chapter: whole book", "Body.",
       "Captured editorial note"},
      {"a long answer is cut to 90 characters", "book", "", "Body.", std::string(200, 'a'), "Chapter: whole book",
       "Body.", std::string(90, 'a')},
  };
  // The order of the title steps shows in the quotes row: the outer quotes go first, leaving First
  // line", a line break and second, and then the first line is taken with its inner quote. Taking
  // the line first would have lost that quote. An answer with nothing left gets a fixed title. The
  // 200-letter answer is cut to 90 with no marker, whereas the 6001-letter body keeps 6000 and
  // gains one.
  for (const auto& row : rows) {
    NoteBook b;
    b.note("notes/n.md", row.scope, row.linked_title, row.body);
    StandIn gateway;
    gateway.enqueue(testing::kGatewayText, gw::text(row.answer));
    auto res = call("generate_captured_ai_note_title", request_args(b.request("notes/n.md", gateway)));
    ASSERT_TRUE(res.ok) << row.name << ": " << res.payload;
    EXPECT_EQ(res.value()["title"], row.title) << row.name;
    const auto got = gateway.received(testing::kGatewayText);
    ASSERT_EQ(got.size(), 1u) << row.name;
    // Only the input matters here, so the body is parsed; its exact text is compared in
    // ThroughTheGateway.
    EXPECT_EQ(got[0].json()["input"]["body"]["input"],
              "User:\nAdvisor: Ada Editor\n" + row.chapter_line + "\n\nSaved note content:\n\n" + row.note_text)
        << row.name;
  }
}

TEST(NoteTitle, ThroughOllama) {
  NoteBook b;
  b.note("notes/n.md", "book", "", "Body.");
  StandIn ollama;
  ollama.enqueue(testing::kOllamaChat, testing::ollama::chat("Ollama title"));
  json::Value request = b.request("notes/n.md", ollama);
  // The padded name must still select Ollama, and the reply gives it trimmed.
  request["provider"] = " ollama ";
  request["ollamaBaseUrl"] = ollama.url() + "/api";
  auto res = call("generate_captured_ai_note_title", request_args(request));
  ASSERT_TRUE(res.ok) << res.payload;
  EXPECT_EQ(res.value()["title"], "Ollama title");
  EXPECT_EQ(res.value()["provider"], "ollama");
  EXPECT_EQ(res.value()["model"], "llama3.2");
  const auto got = ollama.received(testing::kOllamaChat);
  ASSERT_EQ(got.size(), 1u);
  // The system text is a message of its own, and the user message lacks the "User:" line that the
  // gateway input starts with. The long temperature is 0.4 held as a float and printed as a
  // double.
  EXPECT_EQ(got[0].body, R"({"messages":[{"content":)" + AiFixture::q(kSystem) +
                             R"(,"role":"system"},{"content":"Advisor: Ada Editor\nChapter: whole book\n\n)"
                             R"(Saved note content:\n\nBody.","role":"user"}],"model":"llama3.2",)"
                             R"("options":{"temperature":0.4000000059604645},"stream":false})");
  // The doubled "ai-" is expected: the usage name is "ai-" followed by ai-note-title, the mode
  // seen in the provenance record above.
  EXPECT_EQ(b.lines(".vozododer/ai/usage.jsonl").at(0)["feature"], "ai-ai-note-title");
}

TEST(NoteTitle, Refusals) {
  struct Row {
    // extra is laid over a request that would otherwise succeed, so the keys it names are the
    // cause of the refusal. A null token stands for a user who is not signed in.
    const char* name;
    json::Value extra;
    std::string error;
  } rows[] = {
      {"a plain note",
       {{"notePath", "notes/plain.md"}},
       "Only captured Editorial Board notes can generate advisor titles."},
      {"not Markdown", {{"notePath", "notes\\n.txt"}}, "Not a Markdown note: notes\\n.txt"},
      {"leaving the book", {{"notePath", "../n.md"}}, "Note path must stay inside the project."},
      {"an absolute path", {{"notePath", "/etc/n.md"}}, "Note path must stay inside the project."},
      {"a missing note",
       {{"notePath", "notes/gone.md"}},
       "Could not read captured note: No such file or directory (os error 2)"},
      {"provider OpenAI without sign-in",
       {{"provider", "OpenAI"}, {"aiAccessToken", nullptr}},
       "Sign in is required to use Vozododer Managed AI."},
      {"Ollama is not listening",
       {{"provider", "ollama"}, {"ollamaBaseUrl", testing::closed_port_url() + "/api"}},
       "Could not connect to Ollama. Make sure Ollama is running."},
  };
  // The path rows differ in how far they get: the .txt file exists and is refused for its type,
  // with its backslash kept in the message, while gone.md passes the path checks and fails on
  // reading. "OpenAI" in capitals still means the managed service, hence the sign-in message.
  for (const auto& row : rows) {
    NoteBook b;
    b.note("notes/n.md", "book", "", "Body.");
    b.write("notes/n.txt", "text");
    b.write("notes/plain.md", "---\ntitle: Plain\ntype: note\n---\nJust a note.\n");
    // The Ollama row gets this gateway too, so a silent switch to it after the failed connection
    // would show up as a request.
    StandIn gateway;
    expect_refused_before_sending(b, gateway, "generate_captured_ai_note_title",
                                  with_keys(b.request("notes/n.md", gateway), row.extra), row.error, row.name);
  }
}

}  // namespace
}  // namespace voz::aitest
