// Change proposals of the advisor: what they propose, their warnings, and that no file changes.
#include <gtest/gtest.h>

#include "codex/entry_files.hpp"
#include "codex/proposals.hpp"
#include "records/results/codex.hpp"
#include "tests/codex/fixture.hpp"

namespace voz::ctest {
namespace {

// Expected as the first warning of every proposal, so the tests below look for other warnings from
// index 1 on.
const std::string kOnly = "This is a proposal only. No project files were modified.";
// Follows directly after kOnly when a character proposal is about a role.
const std::string kNarrowed = "Narrative role changes are narrowed to the single role field before review.";
// Expected only where the new name resembles an entry that is already in the book.
const std::string kDuplicate = "A similar Codex entry already exists; review for duplicates before applying.";

// The three entries are shaped for the section tests. The harbor has a subheading inside Geography
// and a sibling section after it, Mara has an "Identity & Admin" section, and Aria has none, which
// forces the fallback to the start of her file.
struct ProposalBook : Book {
  ProposalBook() {
    write("codex/locations/harbor.md",
          "---\nname: Harbor Lights\n---\n\n# Harbor Lights\n\n## Geography\nCliffs and tunnels.\n### Tides\nHigh.\n"
          "## Culture\nFishers.\n");
    write("codex/characters/mara.md",
          "---\nname: Mara Quill\n---\n# Mara Quill\n\n### Identity & Admin\n- Role: smuggler\n\n## Voice\nLow.\n");
    write("codex/characters/aria-vale.md", "---\nname: Aria Vale\n---\n# Aria\n\n## Voice\nBright.\n");
  }
};

// Every proposal tool runs, and the folder is byte for byte what it was.
TEST(CanonProposals, NoToolWritesAFile) {
  ProposalBook book;
  // Taken after the constructor has written its entries, so a later difference can only come from
  // the tool calls.
  const auto before = book.files();
  // Covers both update tools and both shapes of a create: a character with a soul text, which is
  // proposed as a folder, and a plain item.
  const std::vector<std::pair<std::string, json::Value>> calls = {
      {"propose_codex_update", {{"entryType", "location"}, {"name", "Harbor Lights"}, {"changeSummary", "x"}}},
      {"propose_character_update", {{"name", "Mara"}, {"changeSummary", "Make her the mentor role"}}},
      {"propose_codex_create",
       {{"entryType", "character"}, {"name", "New One"}, {"changeSummary", "x"}, {"soulMarkdown", "soul"}}},
      {"propose_codex_create", {{"entryType", "item"}, {"name", "Key"}, {"changeSummary", "x"}}},
  };
  for (const auto& [tool, args] : calls) {
    auto r = book.tool(tool, args);
    // Must stop the test on failure, because the next lines read the value. The message is built
    // only when the check fails, so error() is not called on a good result.
    ASSERT_TRUE(r.ok()) << tool << ": " << r.error();
    EXPECT_EQ(r.value()["applied"], false);
    EXPECT_EQ(r.value()["warnings"][0], kOnly);
  }
  EXPECT_EQ(book.files(), before);
  // The item proposal names a path in this folder, which the book does not have. Working out a
  // free name must not create it.
  EXPECT_FALSE(book.exists("codex/items"));
}

// Argument names are accepted in snake case as well as camel case, "place" is understood as
// location, and the entry is found although the name is in lower case. Summary, section and
// proposed text all come back trimmed.
TEST(CanonProposals, UpdateOfASection) {
  ProposalBook book;
  const json::Value r = book.ok_value("propose_codex_update", {{"entry_type", "place"},
                                                               {"name", "harbor lights"},
                                                               {"changeSummary", " Add the flooded tunnels "},
                                                               {"targetSection", "  Geography "},
                                                               {"proposedMarkdown", "  ## Geography\nFlooded.  \n"}});
  // Comparing the whole object also catches an added or lost key. The excerpt keeps "### Tides",
  // which lies below Geography, and stops before "## Culture". The soul keys are present as null
  // and not left out.
  EXPECT_EQ(r, (json::Value{{"projectPath", book.path()},
                            {"type", "codex_update_proposal"},
                            {"action", "update"},
                            {"entryType", "location"},
                            {"path", "codex/locations/harbor.md"},
                            {"name", "Harbor Lights"},
                            {"title", "Harbor Lights"},
                            {"targetSection", "Geography"},
                            {"changeSummary", "Add the flooded tunnels"},
                            {"originalExcerpt", "## Geography\nCliffs and tunnels.\n### Tides\nHigh."},
                            {"proposedMarkdown", "## Geography\nFlooded."},
                            {"soulPath", nullptr},
                            {"proposedSoulMarkdown", nullptr},
                            {"applied", false},
                            {"warnings", {kOnly}}}));

  // no proposed text: a comment and the summary; no section: the start of the file
  const json::Value bare = book.ok_value(
      "propose_codex_update",
      {{"entryType", "locations"}, {"name", "Harbor Lights"}, {"changeSummary", "Add the flooded tunnels"}});
  EXPECT_EQ(bare["proposedMarkdown"],
            "<!-- Proposed location canon update. Review before applying. -->\nAdd the flooded tunnels");
  EXPECT_EQ(bare["targetSection"], nullptr);
  const std::string file = book.read("codex/locations/harbor.md");
  // The excerpt is the whole file, front matter included, less its final newline: the file is well
  // below the excerpt limit, and the end is trimmed.
  EXPECT_EQ(bare["originalExcerpt"], file.substr(0, file.size() - 1));
  EXPECT_EQ(bare["warnings"],
            (json::Value{kOnly, "No target section was supplied; review the excerpt before applying."}));

  // A section that cannot be found is no error. The call succeeds and the warning names the
  // section as it was asked for.
  const json::Value lost = book.ok_value(
      "propose_codex_update",
      {{"entryType", "locations"}, {"name", "Harbor Lights"}, {"changeSummary", "x"}, {"target_section", "Economy"}});
  EXPECT_EQ(lost["warnings"][1],
            "Could not find a heading matching \"Economy\"; showing the start of the file instead.");

  // a role is only looked for in characters
  const json::Value plain = book.ok_value(
      "propose_codex_update",
      {{"entryType", "locations"}, {"name", "Harbor Lights"}, {"changeSummary", "Make Mara the mentor role for Aria"}});
  // The same sentence is reduced to "- Role: Mentor" for a character in the next test; for a
  // location it has to survive whole.
  EXPECT_EQ(plain["proposedMarkdown"],
            "<!-- Proposed location canon update. Review before applying. -->\nMake Mara the mentor role for Aria");
}

// With a role in the summary and no proposed text, the proposal becomes a single role line. The
// target section is then set to "Identity & Admin" although none was given, which is why the
// warning about a missing section does not appear.
TEST(CanonProposals, CharacterRolesAreNarrowed) {
  ProposalBook book;
  const json::Value update = book.ok_value(
      "propose_codex_update",
      {{"entryType", "character"}, {"name", "Mara Quill"}, {"changeSummary", "Make Mara the mentor role for Aria"}});
  EXPECT_EQ(update["type"], "codex_update_proposal");
  EXPECT_EQ(update["targetSection"], "Identity & Admin");
  EXPECT_EQ(update["proposedMarkdown"], "- Role: Mentor");
  EXPECT_EQ(update["originalExcerpt"], "### Identity & Admin\n- Role: smuggler");
  EXPECT_EQ(update["warnings"], (json::Value{kOnly, kNarrowed}));

  // Aria's file has no such heading, so the section chosen for the role brings its own warning. It
  // comes after the narrowing warning, and the order is part of the check.
  const json::Value tool = book.ok_value(
      "propose_character_update", {{"name", "Aria Vale"}, {"change_summary", "Make her the love interest role"}});
  EXPECT_EQ(tool["type"], "character_update_proposal");
  EXPECT_EQ(tool["entryType"], "character");
  EXPECT_EQ(tool["proposedMarkdown"], "- Role: Love Interest");
  EXPECT_EQ(
      tool["warnings"],
      (json::Value{kOnly, kNarrowed,
                   "Could not find a heading matching \"Identity & Admin\"; showing the start of the file instead."}));

  // the model's own role line is narrowed as well
  const json::Value own = book.ok_value("propose_character_update", {{"name", "Aria Vale"},
                                                                     {"changeSummary", "Tweak"},
                                                                     {"proposedMarkdown", "- ROLE: guide"},
                                                                     {"targetSection", "Voice"}});
  // The model's line keeps its own spelling, "ROLE" included, and a section given by the caller is
  // kept instead of "Identity & Admin". The narrowing warning is still given.
  EXPECT_EQ(own["proposedMarkdown"], "- ROLE: guide");
  EXPECT_EQ(own["originalExcerpt"], "## Voice\nBright.");
  EXPECT_EQ(own["warnings"], (json::Value{kOnly, kNarrowed}));
}

// A role is found only if the text contains "role" and a known role name. The name must be a whole
// word, so "mentorship" fails, but "role" may be part of another word, as in "parole". "mentor"
// alone gives nothing.
TEST(CanonProposals, NarrativeRoles) {
  struct Case {
    std::string summary, markdown;
    std::optional<std::string> role;
  };
  // The two texts are searched together: in one case "Role" is in the summary and the name in the
  // markdown. The longer name wins, so "secondary antagonist" is not cut to "antagonist", and runs
  // of spaces inside a name shrink to one.
  const std::vector<Case> cases = {
      {"she takes on the antagonist role against her rival", "", "antagonist"},
      {"a mentorship role", "", std::nullopt},
      {"on parole, she becomes a mentor", "", "mentor"},
      {"mentor", "", std::nullopt},
      {"Role change", "She is the Co-Protagonist now", "co-protagonist"},
      {"the secondary antagonist role", "", "secondary antagonist"},
      {"ROLE: comic   relief", "", "comic relief"},
      {"role: protagonist", "", "protagonist"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(codex::narrative_role_from_proposal_text(c.summary, c.markdown), c.role) << c.summary;
  // Only spaces separate words here, so the part after a hyphen keeps its small letter. Extra
  // spaces are dropped.
  EXPECT_EQ(codex::title_case("co-protagonist"), "Co-protagonist");
  EXPECT_EQ(codex::title_case("  love   interest "), "Love Interest");
}

// Builds the expected body from the same section list that the library exposes, so a change to
// that list does not break the test. Each heading is followed by a blank line, and dropping the
// last character leaves the text with a single newline at its end. The list must not be empty,
// since pop_back needs a character to remove.
std::string character_headings() {
  std::string out;
  for (const auto& h : codex::codex_sections("characters")) out += "## " + h + "\n\n";
  out.pop_back();
  return out;
}

// Fields come as a list of name and value pairs. The blank name and the bare 7 are skipped, and
// "status", "custom" and "id" are dropped without a warning. For a repeated name the last value
// wins, so age is 31.
TEST(CanonProposals, CreateBuildsTheWholeFile) {
  ProposalBook book;
  const json::Value r = book.ok_value(
      "propose_codex_create", {{"entryType", "characters"},
                               {"name", "Aria Vale"},
                               {"changeSummary", "A new pilot"},
                               {"fields", json::Value::parse(R"([{"name": "tags", "value": ["crew"]}, {"name": " "}, 7,
                                         {"name": "status", "value": "final"}, {"name": "custom", "value": 1},
                                         {"name": "id", "value": "x"}, {"name": "age", "value": 30},
                                         {"name": "age", "value": 31}])")}});
  // aria-vale.md is already in the book, so the file name moves on to "-2".
  EXPECT_EQ(r["path"], "codex/characters/aria-vale-2.md");
  // The id is built from the name and does not take the "-2" of the path. The fixed keys come
  // first and the given fields follow in sorted order, age before tags. With no body supplied, the
  // empty character sections fill the file.
  EXPECT_EQ(r["proposedMarkdown"],
            "---\nid: char.aria-vale\ntype: character\nname: Aria Vale\nglobal: false\n"
            "age: 31\ntags:\n  - crew\n---\n\n" +
                character_headings());
  EXPECT_EQ(r["title"], "Aria Vale");
  EXPECT_EQ(r["targetSection"], nullptr);
  EXPECT_EQ(r["originalExcerpt"], "");
  EXPECT_EQ(r["soulPath"], nullptr);
  // The duplicate warning does not stop the proposal; it comes last, after the one that names the
  // path.
  EXPECT_EQ(r["warnings"], (json::Value{kOnly, "Review before creating codex/characters/aria-vale-2.md", kDuplicate}));
}

TEST(CanonProposals, CreateVariants) {
  ProposalBook book;
  // style: global true unless the fields set it, and then at its sorted place
  const json::Value style =
      book.ok_value("propose_codex_create", {{"entryType", "style"}, {"name", "Tone"}, {"changeSummary", "x"}});
  EXPECT_NE(style["proposedMarkdown"].get<std::string>().find("name: Tone\nglobal: true\n---"), std::string::npos);
  // Here the fields are a plain object instead of a list of pairs, and both forms are accepted.
  // The null value of "a" is written as a key with nothing behind it.
  const json::Value style2 =
      book.ok_value("propose_codex_create", {{"entryType", "style"},
                                             {"name", "Tone"},
                                             {"changeSummary", "x"},
                                             {"fields", {{"zeta", "z"}, {"global", false}, {"a", nullptr}}}});
  // The text runs from the name straight to the closing line, so it also shows that global appears
  // once, without the default line.
  EXPECT_NE(style2["proposedMarkdown"].get<std::string>().find("name: Tone\na:\nglobal: false\nzeta: z\n---"),
            std::string::npos);
  EXPECT_EQ(style2["warnings"].size(), 2u);  // no similar entry

  // custom fields go one level down, every key kept
  const json::Value custom =
      book.ok_value("propose_codex_create",
                    {{"entryType", "item"},
                     {"name", "Brass Key"},
                     {"changeSummary", "x"},
                     {"custom_fields", json::Value::parse(R"([{"name":"status","value":{"b":1,"a":[true,"x: y"]}}])")},
                     {"markdownBody", "  Opens the tide gate.  "}});
  // "status" is dropped as a top-level field but is allowed under custom. Nested keys are sorted,
  // so "a" comes before "b" although it was given second. "x: y" is quoted because a colon and a
  // space would otherwise read as a key. The supplied body is trimmed and replaces the empty
  // sections.
  EXPECT_EQ(custom["proposedMarkdown"],
            "---\nid: item.brass-key\ntype: item\nname: Brass Key\nglobal: false\ncustom:\n  status:\n    a:\n"
            "      - true\n      - \"x: y\"\n    b: 1\n---\n\nOpens the tide gate.\n");

  // a whole file from the model is taken as it is
  const json::Value whole =
      book.ok_value("propose_codex_create", {{"entryType", "item"},
                                             {"name", "Key"},
                                             {"changeSummary", "x"},
                                             {"markdown_body", "\n  ---\nname: Key\n---\nBody\n\n"}});
  // Once trimmed, the text starts with "---", so no second front matter is put in front of it. It
  // is closed with exactly one newline.
  EXPECT_EQ(whole["proposedMarkdown"], "---\nname: Key\n---\nBody\n");

  // a character with a soul becomes a folder; a taken name moves it on
  book.write("codex/characters/new-one", "a file in the way");
  // What blocks the name is a plain file without an extension, not a folder or a dossier. It still
  // counts as taken, so both paths move to "new-one-2" together.
  const json::Value soul = book.ok_value(
      "propose_codex_create",
      {{"entryType", "person"}, {"name", "New One"}, {"changeSummary", "x"}, {"soulMarkdown", "  Deep.  "}});
  EXPECT_EQ(soul["path"], "codex/characters/new-one-2/dossier.md");
  EXPECT_EQ(soul["soulPath"], "codex/characters/new-one-2/soul.md");
  EXPECT_EQ(soul["proposedSoulMarkdown"], "Deep.");
  // The note about the soul file is given only here, where soulPath is set.
  EXPECT_EQ(soul["warnings"], (json::Value{kOnly, "Review before creating codex/characters/new-one-2/dossier.md",
                                           "Applying this proposal will also create a character soul file."}));
  // a soul text for another type is carried without a soul path
  const json::Value item_soul =
      book.ok_value("propose_codex_create",
                    {{"entryType", "item"}, {"name", "Lamp"}, {"changeSummary", "x"}, {"soul_markdown", "s"}});
  // The null path tells a reader that there is no place to write the text, even though the text
  // itself is returned.
  EXPECT_EQ(item_soul["soulPath"], nullptr);
  EXPECT_EQ(item_soul["proposedSoulMarkdown"], "s");
}

// Names, keys and values come from the model and may hold line breaks. One that got through could
// close the front matter early or add a key of its own, such as "evil". Line breaks in values are
// folded to spaces, and keys that are not plain are left out.
TEST(CanonProposals, ModelKeysNeverBreakTheFrontMatter) {
  ProposalBook book;
  const json::Value r = book.ok_value("propose_codex_create", {{"entryType", "item"},
                                                               {"name", "Key\n---\nevil: yes"},
                                                               {"changeSummary", "x"},
                                                               {"fields",
                                                                {{"ok_key", "line one\nline two: x"},
                                                                 {"bad: key", 1},
                                                                 {"---", 2},
                                                                 {"-dash", 3},
                                                                 {"a b", 4},
                                                                 {"nested", {{"fine", "\r\n---"}, {"no\nway", 5}}}}},
                                                               {"customFields", {{"x#y", 1}}}});
  const std::string text = r["proposedMarkdown"];
  // Cutting at the first closing line makes this check strict: a "---" line let in by a value
  // would end the text too soon. "\r\n---" is reduced to "---" behind its key, where it closes
  // nothing. There is no "custom:" line, because its only key was dropped.
  EXPECT_EQ(text.substr(0, text.find("\n---\n")),
            "---\nid: item.key-evil-yes\ntype: item\nname: \"Key --- evil: yes\"\nglobal: false\nnested:\n"
            "  fine: ---\nok_key: \"line one line two: x\"");
  // Nested and custom keys are reported in the same warning as top-level ones. The names are
  // folded to one line too, so "no\nway" is shown as "no way".
  EXPECT_EQ(r["warnings"].back(),
            "Left out field names that are not plain front matter keys: \"---\", \"-dash\", \"a b\", \"bad: key\", "
            "\"no way\", \"x#y\".");
}

TEST(CanonProposals, ProposalsAreReadBackFromToolOutputs) {
  ProposalBook book;
  const json::Value proposal =
      book.ok_value("propose_codex_create", {{"entryType", "item"}, {"name", "Key"}, {"changeSummary", "x"}});
  // The result is optional: a tool answer that is not a proposal gives an empty value, not an
  // error.
  auto read = records::canon_proposal_from_tool_output(proposal);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->path, "codex/items/key.md");
  EXPECT_FALSE(read->targetSection);
  // written for the interface in the record's own key order
  const std::string head =
      R"({"projectPath":)" + json::Value(book.path()).dump() + R"(,"type":"codex_create_proposal")";
  // Only the head is compared, which is enough to show that projectPath comes before type. The
  // path goes through dump so that it is escaped as it is in the output.
  EXPECT_EQ(rec::to_compact(*read).substr(0, head.size()), head);

  // other tool answers are not proposals
  EXPECT_FALSE(
      records::canon_proposal_from_tool_output(book.ok_value("get_item_context", json::Value{{"name", "Key"}})));
  EXPECT_FALSE(
      records::canon_proposal_from_tool_output(book.ok_value("search_codex", json::Value{{"query", "harbor"}})));

  // warnings and applied are required. A missing list or a null flag rejects the whole answer
  // instead of being filled with a default.
  json::Value no_warnings = proposal;
  no_warnings.erase("warnings");
  EXPECT_FALSE(records::canon_proposal_from_tool_output(no_warnings));
  json::Value applied_null = proposal;
  applied_null["applied"] = nullptr;
  EXPECT_FALSE(records::canon_proposal_from_tool_output(applied_null));
  // Optional members may be absent or null alike, and an unknown key is ignored.
  json::Value sparse = proposal;
  sparse.erase("title");
  sparse.erase("targetSection");
  sparse["soulPath"] = nullptr;
  sparse["extra"] = "ignored";
  auto sparse_read = records::canon_proposal_from_tool_output(sparse);
  ASSERT_TRUE(sparse_read);
  EXPECT_FALSE(sparse_read->title);

  // the array form needs all fifteen elements
  json::Value arr = json::Value::array();
  // The array form has no names, so position alone gives each element its meaning. The keys must
  // be listed in the record's own order, or the comparison below fails.
  for (const char* key :
       {"projectPath", "type", "action", "entryType", "path", "name", "title", "targetSection", "changeSummary",
        "originalExcerpt", "proposedMarkdown", "soulPath", "proposedSoulMarkdown", "applied", "warnings"})
    arr.push_back(proposal[key]);
  EXPECT_EQ(records::canon_proposal_from_tool_output(arr), read);
  // Removes warnings, the last element. Fourteen elements are refused, just as the object without
  // warnings was.
  arr.erase(arr.size() - 1);
  EXPECT_FALSE(records::canon_proposal_from_tool_output(arr));
}

}  // namespace
}  // namespace voz::ctest
