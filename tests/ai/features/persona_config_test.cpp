// Editorial Board persona settings: cleaning, the Markdown file form and the two commands on
// real files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ai/features/persona_config.hpp"
#include "records/json.hpp"
#include "tests/ai/features/plain_book.hpp"
#include "tests/support/call.hpp"

namespace {

namespace fs = std::filesystem;
using voz::records::PersonaConfig;
using voz::testing::call;
using voz::testing::CallResult;
using voz::testing::TempHome;
namespace json = voz::json;
namespace ai = voz::ai;

// Checks persona settings first as plain values, cleaned, written as Markdown and parsed back, and
// then through load_persona_config and save_persona_config on a book in a temporary home. The
// command tests share one book per test, so each step starts from the files the step before it
// left behind. Files are read back here in binary mode, because the replies and the hash are
// compared with the exact bytes on disk.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PersonaConfig, CleaningRules) {
  // Blanks around a value are trimmed before the lookup, but case counts: "Teen" is unknown and
  // falls back to "unspecified" instead of failing.
  EXPECT_EQ(ai::normalize_reader_age_group(" teen "), "teen");
  for (const char* v : {"Teen", "young adult", ""}) EXPECT_EQ(ai::normalize_reader_age_group(v), "unspecified") << v;

  PersonaConfig c = ai::default_persona_config("x");
  c.reader.sexGender = " female ";
  c.reader.knowledgeMode = "Context-Aware";
  c.promptSections = {{"Role Notes!", " a \r\nb  "}, {"???", "dropped"}, {"   ", "dropped"}, {"scene.goal_2-b", ""}};
  // Line ends become \n and blanks at the end of a line go, but the indent of an inner line stays:
  // "  line two  " ends as "  line two", while the very first line loses its indent.
  c.priorities = "  line one  \r\n\r\n  line two  ";
  // The id comes from the first argument, trimmed, and not from the config, which was built for
  // "x".
  const PersonaConfig s = ai::sanitize_persona_config(" writing-coach ", c);
  EXPECT_EQ(s.personaId, "writing-coach");
  EXPECT_EQ(s.reader.sexGender, "female");
  // "Context-Aware" fails on its capitals, so the mode falls back to "blind".
  EXPECT_EQ(s.reader.knowledgeMode, "blind");
  EXPECT_EQ(s.promptSections, (std::map<std::string, std::string>{{"RoleNotes", "a\nb"}, {"scene.goal_2-b", ""}}));
  EXPECT_EQ(s.priorities, "line one\n\n  line two");
  PersonaConfig other = c;
  other.reader.sexGender = "Female";
  EXPECT_EQ(ai::sanitize_persona_config("writing-coach", other).reader.sexGender, "unspecified");
}

TEST(PersonaConfig, MarkdownFormOfTheDefault) {
  // All five text headings are written even when they are empty. Prompt sections and the reader
  // variant have no heading at all in the default file.
  EXPECT_EQ(ai::persona_config_markdown(ai::default_persona_config("developmental-editor")),
            "---\ntype: persona_config\npersona_id: developmental-editor\nage_group: unspecified\n"
            "sex_gender: unspecified\nknowledge_mode: blind\n---\n\n# Developmental Editor\n\n"
            "## Priorities\n\n\n## Avoid\n\n\n## Feedback Style\n\n\n## Output Format Notes\n\n\n"
            "## Extra Instructions\n\n\n");
}

TEST(PersonaConfig, WriteAndReadBack) {
  PersonaConfig reader = ai::default_persona_config("first-time-reader");
  // The map sorts by byte value, so "A" is written before "b" although it is added second. The
  // blank line inside the first body must not end the section when it is read back.
  reader.promptSections = {{"b", "second"}, {"A", "first\n\nwith a gap"}};
  reader.priorities = "Pace";
  reader.extraInstructions = "Be kind";
  reader.outputFormatNotes = "Bullets";
  reader.reader.ageGroup = "adult";
  reader.reader.readingHabits = "Reads at night";
  reader.reader.knowledgeMode = "partial-manuscript";
  const std::string md = ai::persona_config_markdown(reader);
  EXPECT_LT(md.find("### A\n"), md.find("### b\n"));
  EXPECT_LT(md.find("## Output Format Notes"), md.find("## Extra Instructions"));
  EXPECT_LT(md.find("## Extra Instructions"), md.find("## Reader Variant"));
  // Equality covers the whole config, so a field that the writer or the parser forgets fails here.
  EXPECT_EQ(ai::parse_persona_config("first-time-reader", md), reader);

  // another persona writes no reader descriptions: only the three frontmatter values survive
  PersonaConfig coach = reader;
  coach.personaId = "writing-coach";
  const PersonaConfig back = ai::parse_persona_config("writing-coach", ai::persona_config_markdown(coach));
  EXPECT_EQ(back.reader.readingHabits, "");
  EXPECT_EQ(back.reader.ageGroup, "adult");
  EXPECT_EQ(back.reader.knowledgeMode, "partial-manuscript");
  EXPECT_EQ(back.priorities, "Pace");
}

TEST(PersonaConfig, ReadingOddFiles) {
  // the caller's persona wins over the file's; the first non-empty frontmatter value counts
  const PersonaConfig c = ai::parse_persona_config(
      "continuity-editor",
      "---\npersona_id: writing-coach\nage_group:\nage_group: child\n---\n# X\n\n## Prompt Sections\n\nlost text\n"
      "### one\nbody\n###two\n### one\nreplaced\n## Avoid\n\nclichés\n");
  EXPECT_EQ(c.personaId, "continuity-editor");
  EXPECT_EQ(c.reader.ageGroup, "child");
  // "lost text" stands before the first ### heading and belongs to no section. "###two" has no
  // space after the marks, so it opens no section, and the second "### one" replaces the first
  // body instead of adding to it.
  EXPECT_EQ(c.promptSections, (std::map<std::string, std::string>{{"one", "replaced"}}));
  EXPECT_EQ(c.avoid, "clichés");
  // no frontmatter, no sections: the default
  EXPECT_EQ(ai::parse_persona_config("writing-coach", "just text"), ai::default_persona_config("writing-coach"));
}

// Sends both commands for one book and hands back the raw result without asserting, so that a test
// can also expect a refusal.
struct PersonaBook : voz::aitest::PlainBook {
  CallResult load(const std::string& persona) const {
    return call("load_persona_config",
                json::to_compact({{"request", {{"projectPath", book.string()}, {"personaId", persona}}}}));
  }
  CallResult save(const json::Value& config) const {
    return call("save_persona_config",
                json::to_compact({{"request", {{"projectPath", book.string()}, {"config", config}}}}));
  }
};

// Everything but the priorities has its default value, so that argument alone decides whether a
// save stores a file or counts as the default. promptSections is left out, and the save must
// accept that.
json::Value config_json(const std::string& persona, const std::string& priorities) {
  return {{"personaId", persona},
          {"priorities", priorities},
          {"avoid", ""},
          {"feedbackStyle", ""},
          {"extraInstructions", ""},
          {"outputFormatNotes", ""},
          {"reader",
           {{"ageGroup", "unspecified"},
            {"ageDescription", ""},
            {"sexGender", "unspecified"},
            {"sexGenderDescription", ""},
            {"readingHabits", ""},
            {"domainLiteracy", ""},
            {"patienceLevel", ""},
            {"emotionalSensitivity", ""},
            {"knowledgeMode", "blind"}}}};
}

TEST(PersonaConfigCommands, LoadSaveAndDefaults) {
  PersonaBook b;
  CallResult r = b.load(" writing-coach ");
  ASSERT_TRUE(r.ok) << r.payload;
  json::Value v = r.value();
  EXPECT_EQ(v["exists"], false);
  // With no file there are no bytes to hash, and the word "default" takes the place of the digest.
  EXPECT_EQ(v["configHash"], "default");
  EXPECT_EQ(v["relativePath"], "editorial-board/writing-coach.md");
  EXPECT_EQ(v["config"]["promptSections"], json::Value::object());
  // Loading must not create the folder; only a save may.
  EXPECT_FALSE(fs::exists(b.book / "editorial-board"));

  r = b.save(config_json("writing-coach", "Voice"));
  ASSERT_TRUE(r.ok) << r.payload;
  v = r.value();
  EXPECT_EQ(v["exists"], true);
  const std::string stored = read(b.book / "editorial-board/writing-coach.md");
  EXPECT_EQ(v["markdown"], stored);
  ASSERT_EQ(v["configHash"].get<std::string>().size(), 16u);
  // A save and a later load must agree on the hash, since both describe the same stored file.
  EXPECT_EQ(b.load("writing-coach").value()["configHash"], v["configHash"]);
  EXPECT_EQ(b.load("writing-coach").value()["config"]["priorities"], "Voice");

  // the hash is over the bytes as stored, line endings and all
  std::ofstream(b.book / "editorial-board/writing-coach.md", std::ios::binary) << "---\r\nage_group: teen\r\n---\r\n";
  // Turning \r\n into \n, or hashing the parsed config instead of the file, would give another
  // value.
  EXPECT_EQ(b.load("writing-coach").value()["configHash"], "dae6d236a84f8d05");

  // an older file is read while the new one is missing, and a default save removes both
  fs::create_directories(b.book / "personas");
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // load that follows.
  std::ofstream(b.book / "personas/continuity-editor.md") << "## Priorities\n\nDates\n";
  v = b.load("continuity-editor").value();
  EXPECT_EQ(v["relativePath"], "personas/continuity-editor.md");
  EXPECT_EQ(v["config"]["priorities"], "Dates");
  std::ofstream(b.book / "editorial-board/continuity-editor.md") << "## Priorities\n\nNames\n";
  EXPECT_EQ(b.load("continuity-editor").value()["config"]["priorities"], "Names");
  // The priorities are only blanks and clean to nothing, which makes the config equal to the
  // default. Such a save deletes files instead of writing one.
  v = b.save(config_json("continuity-editor", "  \n ")).value();
  EXPECT_EQ(v["exists"], false);
  EXPECT_EQ(v["configHash"], "default");
  EXPECT_FALSE(fs::exists(b.book / "editorial-board/continuity-editor.md"));
  EXPECT_FALSE(fs::exists(b.book / "personas/continuity-editor.md"));

  // an id in capitals is the developmental editor's
  v = b.save(config_json("Writing-Coach", "Structure")).value();
  // Ids are matched with their case, so "Writing-Coach" is unknown and the save goes to the
  // fallback persona's file.
  EXPECT_EQ(v["relativePath"], "editorial-board/developmental-editor.md");
  EXPECT_TRUE(fs::exists(b.book / "editorial-board/developmental-editor.md"));
}

TEST(PersonaConfigCommands, FilesStayInsideTheBook) {
  PersonaBook b;
  const fs::path outside = b.home.root / "outside";
  fs::create_directories(outside);
  // The path still reads as if it lay inside the book, but it resolves outside, so the check has
  // to follow the link.
  fs::create_directory_symlink(outside, b.book / "editorial-board");
  const CallResult r = b.save(config_json("writing-coach", "Voice"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.payload, "Persona file path must stay inside the project.");
  EXPECT_TRUE(fs::is_empty(outside));
  // an unreadable persona file is reported, never replaced by the default
  fs::remove(b.book / "editorial-board");
  fs::create_directories(b.book / "editorial-board");
  const fs::path file = b.book / "editorial-board/writing-coach.md";
  std::ofstream(file) << "## Priorities\n\nMine\n";
  ::chmod(file.c_str(), 0);
  // Root reads a file whatever its mode bits say, so the failure can only be expected for other
  // users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(b.load("writing-coach").ok);
  }
  ::chmod(file.c_str(), 0644);
}

}  // namespace
