// Editor preferences, the key status and the sidebar timing log, through the command table.
#include <gtest/gtest.h>

#include <fstream>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "tests/support/call.hpp"

namespace voz::ptest {

using testing::call;
using testing::TempHome;

// The argument is pasted into the call as it stands, so it must be one complete JSON value. A
// refused save marks the test failed but lets it run on with a default Value, which then shows up
// in the caller's own checks too.
json::Value save(const std::string& prefs_json) {
  auto r = call("save_editor_preferences", R"({"preferences":)" + prefs_json + "}");
  EXPECT_TRUE(r.ok) << r.payload;
  return r.ok ? r.value() : json::Value();
}

// The folder comes first because an ofstream does not create missing directories. The stream is a
// temporary, so the text is flushed and closed before the next command reads the file, and an
// earlier file is truncated.
void write_prefs_file(const TempHome& home, const std::string& text) {
  std::filesystem::create_directories(home.config_dir());
  std::ofstream(home.config_dir() / "editor-preferences.json") << text;
}

// The unknown argument is accepted, and the last check shows that a read answers defaults without
// leaving a file behind.
TEST(Preferences, DefaultsWithoutAFileCreateNothing) {
  TempHome home;
  auto r = call("get_editor_preferences", R"({"ignored":1})");
  ASSERT_TRUE(r.ok) << r.payload;
  auto v = r.value();
  EXPECT_EQ(v["proseAnnotationTypes"].size(), 24u);
  EXPECT_EQ(v["documentFontFamily"], "Georgia");
  EXPECT_TRUE(v["aiMonthlyBudgetUsd"].is_null());
  EXPECT_FALSE(std::filesystem::exists(home.config_dir() / "editor-preferences.json"));
}

// The rows share one home and save in turn, so their order tells something: "palatino" follows a
// saved "Palatino" and still gives Georgia, which means a rejected value falls back to the default
// and not to the stored one.
TEST(Preferences, SaveNormalises) {
  TempHome home;
  // Each row sends one field and checks only that field. Size 40 is held to 28 and 5 to 12, names
  // are trimmed but stay case sensitive, and budgets of zero or less become null. A key flag sent
  // as true comes back false because this home has no key file.
  struct Row {
    const char* input;
    const char* key;
    // A JSON value lets one column hold numbers, texts, null and booleans.
    json::Value expected;
  } rows[] = {
      {R"({"documentFontSizePx":40})", "documentFontSizePx", 28},
      {R"({"documentFontSizePx":5})", "documentFontSizePx", 12},
      {R"({"documentFontWeight":450})", "documentFontWeight", 400},
      {R"({"documentFontFamily":"  Palatino "})", "documentFontFamily", "Palatino"},
      {R"({"documentFontFamily":"palatino"})", "documentFontFamily", "Georgia"},
      {R"({"selectedAiProvider":" ollama "})", "selectedAiProvider", "ollama"},
      {R"({"selectedAiProvider":"Ollama"})", "selectedAiProvider", "openai"},
      {R"({"openAiModel":"gpt-5.1"})", "openAiModel", "gpt-5.5"},
      {R"({"openAiModel":" my-model "})", "openAiModel", "my-model"},
      {R"({"openAiReasoningEffort":"minimal"})", "openAiReasoningEffort", "minimal"},
      {R"({"openAiReasoningEffort":"loud"})", "openAiReasoningEffort", "medium"},
      {R"({"openAiReasoningEffort":"MEDIUM"})", "openAiReasoningEffort", "medium"},
      {R"({"openAiReasoningEffort":" xhigh "})", "openAiReasoningEffort", "xhigh"},
      {R"({"openAiImageSize":"1024x1024"})", "openAiImageSize", "1024x1024"},
      {R"({"openAiImageSize":"1000x1000"})", "openAiImageSize", "auto"},
      {R"({"openAiImageSize":" auto "})", "openAiImageSize", "auto"},
      {R"({"openAiImageQuality":"best"})", "openAiImageQuality", "auto"},
      {R"({"ollamaBaseUrl":"http://h:1/api///"})", "ollamaBaseUrl", "http://h:1/api"},
      {R"({"ollamaBaseUrl":"   "})", "ollamaBaseUrl", "http://localhost:11434/api"},
      {R"({"aiMonthlyBudgetUsd":0})", "aiMonthlyBudgetUsd", nullptr},
      {R"({"aiMonthlyBudgetUsd":-3})", "aiMonthlyBudgetUsd", nullptr},
      {R"({"aiMonthlyBudgetUsd":12.5})", "aiMonthlyBudgetUsd", 12.5},
      {R"({"aiMonthlyTokenBudget":0})", "aiMonthlyTokenBudget", nullptr},
      {R"({"aiUsageBudgetMode":"tokens "})", "aiUsageBudgetMode", "cost"},
      {R"({"hasOpenAiApiKey":true})", "hasOpenAiApiKey", false},
  };
  for (const auto& row : rows) {
    auto v = save(row.input);
    EXPECT_EQ(v[row.key], row.expected) << row.input;
  }
  // The first entry is dropped because its model is blank once trimmed. The second keeps its
  // trimmed names, its price of -1 becomes null, and its price of 0 stays a real price.
  auto pricing = save(
      R"({"aiModelPricing":[{"provider":"x","model":"  "},{"provider":" ollama","model":" m ","inputPerMillion":-1,"outputPerMillion":0}]})");
  // Comparing text instead of values also pins the key order, the nulls for prices not sent and
  // the spelling 0.0.
  EXPECT_EQ(
      json::to_compact(pricing["aiModelPricing"]),
      R"([{"cachedInputPerMillion":null,"inputPerMillion":null,"model":"m","outputPerMillion":0.0,"provider":"ollama","reasoningOutputPerMillion":null}])");
  // An empty list is not kept: it brings back the full set of 24 that a missing file gives.
  auto types = save(R"({"proseAnnotationTypes":[]})");
  EXPECT_EQ(types["proseAnnotationTypes"].size(), 24u);
  // 20 is written as 20.0 in the file and the answer
  auto r = call("save_editor_preferences", R"({"preferences":{"aiMonthlyBudgetUsd":20}})");
  // The raw payload is searched because the spelling of the number is what matters here.
  EXPECT_NE(r.payload.find(R"("aiMonthlyBudgetUsd":20.0)"), std::string::npos);
  auto file = core::read_file(home.config_dir() / "editor-preferences.json");
  ASSERT_TRUE(file.ok());
  // The two leading spaces and the line break pin the indented layout of the file.
  EXPECT_NE(file->find("  \"aiMonthlyBudgetUsd\": 20.0,\n"), std::string::npos);
  EXPECT_EQ(file->back(), '\n');
  // The last possible place for these two characters is size - 2, so the file must end in a brace
  // and exactly one newline. A second newline would move the match to size - 3.
  EXPECT_EQ(file->rfind("}\n"), file->size() - 2);
}

// A valid save comes first so that there are known bytes to compare with after the refused calls.
TEST(Preferences, BadArgumentsLeaveTheFileAlone) {
  TempHome home;
  save(R"({"documentFontSizePx":20})");
  auto before = core::read_file(home.config_dir() / "editor-preferences.json").value();
  // Entries pair by index with the messages below. The loop counts this array alone, so both must
  // grow together.
  const char* bad[] = {
      R"({"request":{}})",
      R"({"preferences":{"spellcheckEnabled":null}})",
      R"({"preferences":{"aiMonthlyTokenBudget":-1}})",
      R"({"preferences":{"aiMonthlyTokenBudget":1.5}})",
      R"({"preferences":{"aiModelPricing":[{"provider":"openai"}]}})",
      R"({"preferences":"x"})",
  };
  // The first message is for an absent argument and the others for a fault inside its value, yet
  // all carry the same prefix naming the argument and the command.
  const char* errors[] = {
      "invalid args `preferences` for command `save_editor_preferences`: command save_editor_preferences missing "
      "required key preferences",
      "invalid args `preferences` for command `save_editor_preferences`: invalid type: null, expected a boolean",
      "invalid args `preferences` for command `save_editor_preferences`: invalid value: integer `-1`, expected u64",
      "invalid args `preferences` for command `save_editor_preferences`: invalid type: floating point `1.5`, expected "
      "u64",
      "invalid args `preferences` for command `save_editor_preferences`: missing field `model`",
      "invalid args `preferences` for command `save_editor_preferences`: invalid type: string \"x\", expected struct "
      "EditorPreferences",
  };
  for (std::size_t i = 0; i < std::size(bad); ++i) {
    auto r = call("save_editor_preferences", bad[i]);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.payload, errors[i]);
  }
  // One comparison after the loop is enough, since a write by any of the refused calls would have
  // to restore these exact bytes to go unnoticed.
  EXPECT_EQ(core::read_file(home.config_dir() / "editor-preferences.json").value(), before);
}

// A preferences file kept elsewhere through a symbolic link (dotfiles) stays a link: the save
// replaces the link's target, atomically.
TEST(Preferences, SavingWritesThroughALink) {
  TempHome home;
  const auto kept = home.root / "dotfiles/editor-preferences.json";
  std::filesystem::create_directories(kept.parent_path());
  std::ofstream(kept) << "{}";
  std::filesystem::create_directories(home.config_dir());
  std::filesystem::create_symlink(kept, home.config_dir() / "editor-preferences.json");
  save(R"({"documentFontSizePx":20})");
  // is_symlink looks at the link itself, so a save that renamed a new file over this path would
  // fail here.
  EXPECT_TRUE(std::filesystem::is_symlink(home.config_dir() / "editor-preferences.json"));
  // The target started as an empty object, so the size can only have come through the link.
  EXPECT_NE(core::read_file(kept)->find("\"documentFontSizePx\": 20"), std::string::npos);
}

// Reading applies the size and weight rules of saving, 40 to 28 and 450 to 400, but keeps an
// effort that a save would turn into "medium".
TEST(Preferences, StoredFileIsNormalisedOnReadAndNeverOverwrittenByIt) {
  TempHome home;
  write_prefs_file(home, R"({"documentFontSizePx":40,"openAiReasoningEffort":"weird","documentFontWeight":450})");
  auto v = call("get_editor_preferences", "{}").value();
  EXPECT_EQ(v["documentFontSizePx"], 28);
  EXPECT_EQ(v["documentFontWeight"], 400);
  EXPECT_EQ(v["openAiReasoningEffort"], "weird");  // only cleaned when saved

  // These are broken syntax, a null where a boolean belongs, a price entry without its model, a
  // repeated key and text after the object. Each still gives a successful answer.
  const char* unreadable[] = {"{not json", R"({"spellcheckEnabled":null})",
                              R"({"aiModelPricing":[{"provider":"openai"}]})", R"({"a":1,"a":2} )",
                              R"({"documentFontSizePx":17} trailing)"};
  for (const char* text : unreadable) {
    write_prefs_file(home, text);
    auto r = call("get_editor_preferences", "{}");
    ASSERT_TRUE(r.ok) << text;
    EXPECT_EQ(r.value()["documentFontSizePx"], 17) << text;
    // The text must survive byte for byte: falling back to defaults in the answer must not replace
    // what is on disk.
    EXPECT_EQ(core::read_file(home.config_dir() / "editor-preferences.json").value(), text);
  }
  // a folder in the file's place is an I/O error, not defaults
  std::filesystem::remove(home.config_dir() / "editor-preferences.json");
  // The regular file has to be removed first, because create_directories cannot make a folder
  // where a file of that name exists.
  std::filesystem::create_directories(home.config_dir() / "editor-preferences.json");
  auto r = call("get_editor_preferences", "{}");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.payload, "Is a directory (os error 21)");
}

// The flag follows the key file at each step: absent and whitespace only both count as no key, and
// the second write truncates the blank text before the real one.
TEST(Preferences, KeyStatusComesFromTheKeyFile) {
  TempHome home;
  EXPECT_EQ(call("get_openai_api_key_status", "{}").payload, R"({"hasOpenAiApiKey":false})");
  std::filesystem::create_directories(home.config_dir());
  std::ofstream(home.config_dir() / "openai-api-key.txt") << "  \n";
  EXPECT_EQ(call("get_openai_api_key_status", "{}").payload, R"({"hasOpenAiApiKey":false})");
  std::ofstream(home.config_dir() / "openai-api-key.txt") << "sk-test\n";
  EXPECT_EQ(call("get_openai_api_key_status", "{}").payload, R"({"hasOpenAiApiKey":true})");
  // The request does not mention the flag, so both the save and the later read must take it from
  // the key file.
  EXPECT_EQ(save("{}")["hasOpenAiApiKey"], true);
  EXPECT_EQ(call("get_editor_preferences", "{}").value()["hasOpenAiApiKey"], true);
}

TEST(SidebarTimingLog, WritesOneDebugLine) {
  TempHome home;
  auto book = home.root / "book";
  std::filesystem::create_directories(book);
  // The total is passed as text so that a caller chooses between 12 and 12.5 as written. The
  // project is pasted in unescaped, so it must hold no quotes or backslashes. The metadata keys
  // are sent as b, a to show reordering.
  auto args = [&](const std::string& project, const std::string& total) {
    return R"({"request":{"projectPath":")" + project +
           R"(","section":"manuscript","action":"open","clickId":"","totalMs":)" + total +
           R"(,"marks":[1,"a"],"metadata":{"b":1,"a":2}}})";
  };
  auto r = call("append_sidebar_timing_log", args(book.string(), "12.5"));
  ASSERT_TRUE(r.ok) << r.payload;
  auto id = r.value().get<std::string>();
  EXPECT_EQ(id.rfind("log_", 0), 0u);
  auto text = core::read_file(book / ".vozododer/logs/app.jsonl").value();
  // The final character is cut off before parsing, and the next check confirms that it was the
  // newline.
  auto line = json::parse(text.substr(0, text.size() - 1)).value();
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(line["id"], id);
  EXPECT_EQ(line["level"], "debug");
  EXPECT_EQ(line["operationId"], "");
  EXPECT_EQ(line["message"], "Sidebar manuscript open took 12.50ms");
  // The raw line shows what parsing would hide: nested keys come out sorted, the marks keep their
  // order, and the two closing braces make metadata the last field.
  EXPECT_NE(
      text.find(
          R"("metadata":{"action":"open","clickId":"","marks":[1,"a"],"metadata":{"a":2,"b":1},"section":"manuscript","totalMs":12.5}})"),
      std::string::npos)
      << text;

  // A whole number is also logged as a float. The first line holds 12.50 and 12.5, so the matches
  // below can only come from this call.
  auto whole = call("append_sidebar_timing_log", args(book.string(), "12"));
  auto all = core::read_file(book / ".vozododer/logs/app.jsonl").value();
  EXPECT_NE(all.find("took 12.00ms"), std::string::npos);
  EXPECT_NE(all.find(R"("totalMs":12.0})"), std::string::npos);

  // A blank path and a folder that does not exist get the same message.
  for (const char* bad : {"   ", "/no/such/folder"}) {
    auto f = call("append_sidebar_timing_log", args(bad, "1"));
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.payload, "Project path is required for sidebar timing logs.");
  }
  // a folder where the log file should be: success with null, nothing thrown
  auto other = home.root / "other";
  // This makes app.jsonl itself a directory, so the project path is valid and only the writing of
  // the log can fail.
  std::filesystem::create_directories(other / ".vozododer/logs/app.jsonl");
  auto n = call("append_sidebar_timing_log", args(other.string(), "1"));
  EXPECT_TRUE(n.ok);
  EXPECT_EQ(n.payload, "null");

  // The root folder exists, so the path check is not what fails. Leaving metadata out is an error,
  // although a null is accepted for it.
  auto missing =
      call("append_sidebar_timing_log",
           R"({"request":{"projectPath":"/","section":"s","action":"a","clickId":"c","totalMs":1,"marks":[]}})");
  EXPECT_EQ(missing.payload,
            "invalid args `request` for command `append_sidebar_timing_log`: missing field `metadata`");
  // Metadata is present as null here, which leaves the null clickId as the only fault.
  auto nullClick = call(
      "append_sidebar_timing_log",
      R"({"request":{"projectPath":"/","section":"s","action":"a","clickId":null,"totalMs":1,"marks":[],"metadata":null}})");
  EXPECT_EQ(nullClick.payload,
            "invalid args `request` for command `append_sidebar_timing_log`: invalid type: null, expected a string");
  // A request given as an array is read by position. The six elements stop before metadata, so the
  // error speaks of the length and not of a missing field.
  auto six = call("append_sidebar_timing_log", R"({"request":["/","s","a","c",1,[]]})");
  EXPECT_EQ(six.payload,
            "invalid args `request` for command `append_sidebar_timing_log`: invalid length 6, expected struct "
            "SidebarTimingLogRequest with 7 elements");
}

TEST(Clock, TimeStamps) {
  // The cases cover the epoch, a leap day, the last second of a year and the last second of a
  // four-digit year, which needs more than 32 bits.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1772323200, "2026-03-01T00:00:00Z"},
      {1709164800, "2024-02-29T00:00:00Z"},
      {1767225599, "2025-12-31T23:59:59Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
  };
  for (const auto& [s, text] : cases) EXPECT_EQ(core::iso_like_from_unix(s), text);
  // The current time varies, so only the length is checked: ten characters of date, T, eight of
  // time and Z.
  EXPECT_EQ(core::created_at_iso_like().size(), 20u);
  // Only the difference is checked, because earlier tests in the same process may already have
  // taken numbers.
  auto a = core::next_sequence();
  auto b = core::next_sequence();
  EXPECT_EQ(b, a + 1);
}

}  // namespace voz::ptest
