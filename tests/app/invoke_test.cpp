// The command runner as scripts use it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/image_codec.hpp"
#include "core/files.hpp"
#include "records/json.hpp"
#include "tests/support/images.hpp"
#include "app/table/command_registry.hpp"
#include "tests/support/call.hpp"
#include "tests/support/stand_ins.hpp"
#include "tests/support/test_paths.hpp"

namespace voz::itest {

struct Run {
  int status;
  std::string out;
};

Run run(const std::string& args, const std::string& env = "") {
  std::string cmd = env + (env.empty() ? "" : " ") + std::string(VOZ_INVOKE) + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  int st = ::pclose(p);
  return {WEXITSTATUS(st), out};
}

TEST(Runner, AnswersErrorsAndFirstId) {
  testing::TempHome home;
  auto ok = run("get_openai_api_key_status");
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "{\"hasOpenAiApiKey\":false}\n");

  auto missing = run("save_editor_preferences '{}'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out,
            "invalid args `preferences` for command `save_editor_preferences`: command save_editor_preferences missing "
            "required key preferences\n");

  auto unknown = run("List_tree_entries");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "Command List_tree_entries not found\n");

  auto deep = run("get_editor_preferences '" + std::string(300, '[') + "'");
  EXPECT_EQ(deep.status, 1);
  EXPECT_NE(deep.out.find("recursion limit exceeded"), std::string::npos);

  // the first id a fresh process takes carries the number 1
  std::filesystem::create_directories(home.root / "b");
  auto id =
      run("append_sidebar_timing_log '{\"request\":{\"projectPath\":\"" + (home.root / "b").string() +
          "\",\"section\":\"s\",\"action\":\"a\",\"clickId\":\"c\",\"totalMs\":1,\"marks\":[],\"metadata\":null}}'");
  EXPECT_EQ(id.status, 0) << id.out;
  EXPECT_EQ(id.out.substr(id.out.size() - 4), "_1\"\n");

  // the runner honours XDG_CONFIG_HOME
  auto xdg = home.root / "xdg";
  auto saved = run("save_editor_preferences '{\"preferences\":{}}' && XDG_CONFIG_HOME=" + xdg.string() + " " +
                   std::string(VOZ_INVOKE) + " save_editor_preferences '{\"preferences\":{}}' >/dev/null");
  EXPECT_EQ(saved.status, 0);
  EXPECT_TRUE(std::filesystem::exists(xdg / "com.tovrel.vozododer/editor-preferences.json"));
  EXPECT_TRUE(std::filesystem::exists(home.config_dir() / "editor-preferences.json"));
}

// The argument object read from standard input or a file answers as given inline; an answer that
// cannot be written (a full disk) fails the call instead of ending it as a success.
TEST(Runner, ArgumentsFromInputAndAnswersThatCannotBeWritten) {
  testing::TempHome home;
  const std::string args = "{\"preferences\":{\"documentFontSizePx\":19}}";
  auto inline_args = run("save_editor_preferences '" + args + "'");
  ASSERT_EQ(inline_args.status, 0) << inline_args.out;
  ASSERT_NE(inline_args.out.find("\"documentFontSizePx\":19"), std::string::npos) << inline_args.out;
  const auto file = home.root / "args.json";
  ASSERT_TRUE(core::write_file_atomic(file, args).ok());
  for (const std::string& how :
       {"save_editor_preferences - < " + file.string(), "save_editor_preferences @" + file.string(),
        "save_editor_preferences @/dev/stdin < " + file.string()}) {
    auto r = run(how);
    EXPECT_EQ(r.status, 0) << how << ": " << r.out;
    EXPECT_EQ(r.out, inline_args.out) << how;
  }
  auto unreadable = run("save_editor_preferences @" + (home.root / "missing.json").string());
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.out, "No such file or directory (os error 2)\n");

  // (standard error to the pipe, the answer to a device that is always full)
  auto full = run("get_openai_api_key_status 2>&1 >/dev/full; echo \"status $?\"");
  EXPECT_EQ(full.out, "Could not write the answer: No space left on device (os error 28)\nstatus 1\n");
  auto failed_full = run("List_tree_entries 2>&1 >/dev/full; echo \"status $?\"");
  EXPECT_EQ(failed_full.out, "Command List_tree_entries not found\nstatus 1\n");
}

// The runner builds only the entry of the command it runs, stopping at the first group of
// commands that has it: a name in two groups would run another handler there than in the app.
TEST(Runner, EveryCommandIsBuiltAloneAsInTheWholeTable) {
  const core::CommandTable& all = app::command_table();
  ASSERT_GT(all.entries.size(), 100u);
  for (std::size_t i = 1; i < all.entries.size(); ++i)
    EXPECT_NE(all.entries[i - 1].name, all.entries[i].name) << "two commands named " << all.entries[i].name;
  for (const core::CommandEntry& e : all.entries) {
    const core::CommandTable one = app::command_table_for(e.name);
    ASSERT_EQ(one.entries.size(), 1u) << e.name;
    EXPECT_EQ(one.entries[0].name, e.name);
    EXPECT_EQ(one.entries[0].mode, e.mode) << e.name;
  }
  EXPECT_TRUE(app::command_table_for("no_such_command").entries.empty());
}

// Whole commands that reach git, archives, sealing, Unicode, Markdown and images answer from the
// runner as they do in process.
TEST(Runner, WholeCommandsAnswerAsInProcess) {
  testing::TempHome home;
  const std::string book = (home.root / "made" / "book").string();
  const std::string archive = (home.root / "out" / "book.vozododer-book").string();
  auto q = [](const std::string& s) { return json::to_compact(json::Value(s)); };
  auto req = [&](const std::string& fields) { return "'{\"request\":{" + fields + "}}'"; };
  auto answer = [](const itest::Run& r) { return json::parse(r.out.substr(0, r.out.find('\n'))).value(); };

  auto made = run("create_book_project " + req("\"title\":\"Night Book\",\"bookType\":\"fiction\","
                                               "\"structure\":\"novel\",\"projectPath\":" +
                                               q(book)));
  ASSERT_EQ(made.status, 0) << made.out;

  // git
  const std::string project = "\"projectPath\":" + q(book);
  auto enabled = run("enable_book_version_control " + req(project));
  ASSERT_EQ(enabled.status, 0) << enabled.out;
  std::ofstream(book + "/manuscript/chapter-90.md")
      << "---\ntype: manuscript_unit\nunit_type: chapter\norder: 90000\ninclude_in_manuscript: true\n---\n\n"
         "The \xC3\x89T\xC3\x89 storm.\n";
  auto snap = run("create_book_snapshot " + req(project + ",\"message\":\"Storm idea\""));
  ASSERT_EQ(snap.status, 0) << snap.out;
  auto status = run("get_book_version_control_status " + req(project));
  ASSERT_EQ(status.status, 0) << status.out;
  EXPECT_NE(status.out.find("Storm idea"), std::string::npos) << status.out;

  // archive, sealed with a passphrase (key derivation and sealing)
  auto exported = run("export_book_archive " + req(project + ",\"destinationPath\":" + q(archive) +
                                                   ",\"encryption\":{\"passphrase\":\"long enough phrase\"}"));
  ASSERT_EQ(exported.status, 0) << exported.out;
  const std::string parent = ",\"destinationParentPath\":" + q((home.root / "in").string());
  auto opened = run("preview_book_archive_import " +
                    req("\"archivePath\":" + q(archive) + parent + ",\"passphrase\":\"long enough phrase\""));
  ASSERT_EQ(opened.status, 0) << opened.out;
  auto in_process =
      testing::call("preview_book_archive_import", "{\"request\":{\"archivePath\":" + q(archive) + parent +
                                                       ",\"passphrase\":\"long enough phrase\"}}");
  ASSERT_TRUE(in_process.ok) << in_process.payload;
  EXPECT_EQ(answer(opened), in_process.value());
  auto refused = run("preview_book_archive_import " +
                     req("\"archivePath\":" + q(archive) + parent + ",\"passphrase\":\"another phrase\""));
  EXPECT_EQ(refused.status, 1);
  auto refused_in_process =
      testing::call("preview_book_archive_import",
                    "{\"request\":{\"archivePath\":" + q(archive) + parent + ",\"passphrase\":\"another phrase\"}}");
  ASSERT_FALSE(refused_in_process.ok);
  EXPECT_EQ(refused.out, refused_in_process.payload + "\n");

  // Unicode case folding: a query in other case finds the word
  const std::string search = "search_project_documents " + req(project + ",\"query\":\"\xC3\xA9t\xC3\xA9\"");
  auto found = run(search);
  ASSERT_EQ(found.status, 0) << found.out;
  auto found_in_process =
      testing::call("search_project_documents", "{\"request\":{" + project + ",\"query\":\"\xC3\xA9t\xC3\xA9\"}}");
  ASSERT_TRUE(found_in_process.ok) << found_in_process.payload;
  EXPECT_EQ(answer(found), found_in_process.value());
  EXPECT_NE(found.out.find("chapter-90.md"), std::string::npos) << found.out;

  // Markdown: a title the parser must find past a code block, and word counts of a body with markup
  const std::string body =
      "```\n# not the title\n```\n\n# The Harbor\n\n| tide | wind |\n|---|---|\n| *high* | west |\n";
  std::ofstream(book + "/notes/harbor.md") << body;
  std::ofstream(book + "/manuscript/chapter-91.md")
      << "---\ntype: manuscript_unit\nunit_type: chapter\norder: 91000\ninclude_in_manuscript: true\n---\n\n"
      << body;
  auto read = run("read_markdown_document '{\"projectPath\":" + q(book) + ",\"relativePath\":\"notes/harbor.md\"}'");
  ASSERT_EQ(read.status, 0) << read.out;
  EXPECT_EQ(answer(read)["title"], "The Harbor");
  const std::string tree = "{\"projectPath\":" + q(book) + ",\"section\":\"Manuscript\"}";
  auto listed = run("list_tree_entries '" + tree + "'");
  ASSERT_EQ(listed.status, 0) << listed.out;
  auto listed_in_process = testing::call("list_tree_entries", tree);
  ASSERT_TRUE(listed_in_process.ok) << listed_in_process.payload;
  EXPECT_EQ(answer(listed), listed_in_process.value());

  // images: a generated picture in each format the gateway may send (its Base64 decoded), cut to
  // the right-hand 12 x 10 window and kept as PNG, pixel for pixel what the codec gives in process
  testing::StandIn gateway;
  const core::DecodedImage picture = ctest::pattern_image(40, 30);
  const struct {
    const char* format;
    std::string bytes;
  } generated[] = {
      {"png", ctest::png_bytes(picture)}, {"jpeg", ctest::jpeg_bytes(picture)}, {"webp", ctest::webp_bytes(picture)}};
  for (const auto& g : generated) {
    SCOPED_TRACE(g.format);
    gateway.enqueue(testing::kGatewayImages,
                    testing::gateway::raw(testing::gateway::images_b64(testing::base64(g.bytes)), "gw_img"));
    auto made_image = run("generate_openai_image " +
                          req(project + ",\"prompt\":" + q(std::string("Storm in ") + g.format) +
                              ",\"model\":\"\",\"outputCrop\":[12,10,\"right\"],\"aiGatewayUrl\":" + q(gateway.url()) +
                              ",\"aiAccessToken\":\"tok\""));
    ASSERT_EQ(made_image.status, 0) << made_image.out;
    auto kept = core::read_file(book + "/" + answer(made_image)["relativePath"].get<std::string>());
    ASSERT_TRUE(kept.ok());
    auto saved = core::decode_image(*kept);
    ASSERT_TRUE(saved.ok()) << saved.error();
    auto source = core::decode_image(g.bytes);
    ASSERT_TRUE(source.ok()) << source.error();
    auto expected = core::crop_image(*source, 28, 10, 12, 10);
    ASSERT_TRUE(expected.ok()) << expected.error();
    EXPECT_EQ(saved->width, 12u);
    EXPECT_EQ(saved->height, 10u);
    EXPECT_EQ(saved->pixels, expected->pixels);
  }
}

// A runner that serves: one answer line per request line, in order, from one process that keeps
// what it knows of a book between requests and still sees every change made meanwhile.
class Served {
 public:
  Served() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execl(VOZ_INVOKE, VOZ_INVOKE, "--serve", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }
  ~Served() {
    if (pid_ > 0) end();
  }

  // Sends one line and waits for its answer line.
  std::string ask(const std::string& line) {
    std::fputs((line + "\n").c_str(), to_);
    std::fflush(to_);
    std::string answer;
    for (int c; (c = std::fgetc(from_)) != EOF && c != '\n';) answer.push_back(static_cast<char>(c));
    return answer;
  }

  // Closes the input and answers the runner's exit status.
  int end() {
    if (pid_ <= 0) return -1;
    if (to_) std::fclose(to_);
    to_ = nullptr;
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = 0;
    if (from_) std::fclose(from_);
    from_ = nullptr;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
};

TEST(Runner, ServesOneAnswerLinePerRequestLine) {
  testing::TempHome home;
  const std::string book = (home.root / "book").string();
  auto q = [](const std::string& s) { return json::to_compact(json::Value(s)); };
  Served serve;
  const std::string made = serve.ask(
      "{\"command\":\"create_book_project\",\"args\":{\"request\":{\"title\":\"Night\","
      "\"bookType\":\"fiction\",\"structure\":\"blank\",\"projectPath\":" +
      q(book) + "}}}");
  ASSERT_EQ(made.rfind("{\"ok\":{", 0), 0u) << made;
  auto chapter = [&](const std::string& name, int order, const std::string& title) {
    std::filesystem::create_directories(book + "/manuscript");
    std::ofstream(book + "/manuscript/" + name) << "---\ntype: manuscript_unit\nunit_type: chapter\norder: " << order
                                                << "\ninclude_in_manuscript: true\n---\n\n# " << title << "\n";
  };
  chapter("storm.md", 2000, "Storm");
  const std::string read = "{\"command\":\"read_markdown_document\",\"args\":{\"projectPath\":" + q(book) +
                           ",\"relativePath\":\"manuscript/storm.md\"}}";
  auto title = [&] {
    auto a = json::parse(serve.ask(read));
    return a && a.value().contains("ok") ? a.value()["ok"]["title"].get<std::string>() : std::string("no answer");
  };
  EXPECT_EQ(title(), "1: Storm");
  // a chapter another program adds before it between two requests moves its number
  chapter("dawn.md", 1000, "Dawn");
  EXPECT_EQ(title(), "2: Storm");

  const struct {
    std::string line, answer;
  } cases[] = {
      {"{\"command\":\"no_such_command\"}", "{\"error\":\"Command no_such_command not found\"}"},
      {"{\"command\":\"read_markdown_document\",\"args\":{\"projectPath\":" + q(book) +
           ",\"relativePath\":\"../x.md\"}}",
       "{\"error\":\"Document path must stay inside the project.\"}"},
      {"{\"command\": 7}",
       "{\"error\":\"a request is an object with a \\\"command\\\" text and an \\\"args\\\" object\"}"},
      {"{\"command\":\"list_tree_entries\",\"args\":[1]}", "{\"error\":\"\\\"args\\\" must be an object\"}"},
      {"{\"command\":\"list_tree_entries\",\"args\":{\"projectPath\":" + q(book) + ",\"section\":\"nothing\"}}",
       "{\"ok\":[]}"},
  };
  for (const auto& c : cases) EXPECT_EQ(serve.ask(c.line), c.answer) << c.line;
  const std::string bad = serve.ask("{not json");
  EXPECT_EQ(bad.rfind("{\"error\":\"invalid JSON request: ", 0), 0u) << bad;
  // the request after a failed one is answered as ever
  EXPECT_EQ(title(), "2: Storm");
  EXPECT_EQ(serve.end(), 0);

  // answers that cannot be written (a full disk) end the serving with a failure
  const auto requests = home.root / "requests.jsonl";
  ASSERT_TRUE(core::write_file_atomic(requests, "{\"command\":\"no_such_command\"}\n").ok());
  auto full = run("--serve < " + requests.string() + " 2>&1 >/dev/full; echo \"status $?\"");
  EXPECT_EQ(full.out, "Could not write the answer: No space left on device (os error 28)\nstatus 1\n");
}

}  // namespace voz::itest
