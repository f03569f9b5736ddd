// New codex entry files, compared whole, made through create_codex_entry.
#include <gtest/gtest.h>

#include "codex/entry_files.hpp"
#include "project/frontmatter.hpp"
#include "tests/codex/fixture.hpp"

namespace voz::ctest {
namespace {
using codex::codex_entry_markdown;
using codex::CodexEntryFields;

// Puts a blank line between headings and takes the last two line feeds off again: `A` and `B` give
// `## A`, a blank line and `## B` with no line end. The list must not be empty, since `size() - 2`
// would then wrap around.
std::string headings(std::initializer_list<const char*> names) {
  std::string out;
  for (const char* n : names) out += std::string("## ") + n + "\n\n";
  out.resize(out.size() - 2);  // the caller adds the one final line feed
  return out;
}

// One request and the complete result expected from it. `text` leaves out the file's final line
// feed, which the comparison adds.
struct TypeCase {
  std::string entry_type;  // as the interface sends it
  json::Value extra;       // more request keys
  std::string path;
  std::string kind;
  std::string text;
};

std::vector<TypeCase> type_cases() {
  // The keys that close the common block come in two forms: character, location, organization and
  // item files have an `image` key, event and concept files don't. Style spells out its own block
  // because its `global` is true by default.
  const std::string common_tail_image = "global: false\nimage:\ncreated_at:\nupdated_at:\n";
  const std::string common_tail = "global: false\ncreated_at:\nupdated_at:\n";
  // The types are given in mixed forms: `place` means location, `object` item, `timeline` event,
  // and the unknown `Whatever` becomes a concept. Some extras belong to another type, such as
  // `members` for a place, and must not show up in the file. The others show how values are
  // cleaned: " The Spire " loses its outer blanks, the blank member between Ava and Bo is dropped,
  // and `Opens # every door` is quoted because a blank and `#` would start a YAML comment.
  return {
      {"Character", json::Value::object(), "codex/characters/jane-doe.md", "character",
       "---\nid: char.jane-doe\ntype: character\nname: Jane Doe\naliases: []\nshort_description: \ncategories: []\n"
       "tags: []\n" +
           common_tail_image +
           "role:\npov_allowed: false\nspecies:\npronouns:\nage:\nbirth_date:\ndeath_date:\nhome_location:\n"
           "current_location:\naffiliations: []\nrelationships: []\nrelated_entries: []\nsoul_path:\nappearance:\n"
           "voice:\nmotivation:\nconflict:\narc:\nsecrets:\nflaws:\nskills: []\nhabits: []\nbackground:\n"
           "continuity_notes:\nai_context:\ndo_not_contradict: []\n---\n\n" +
           headings({"Summary", "Appearance", "Voice", "Motivation", "Conflict", "Arc", "Relationships",
                     "Character Soul", "Background", "Continuity Notes", "AI Context", "Do Not Contradict"})},
      {"place", json::Value{{"parentLocation", " The Spire "}, {"members", {"ignored"}}}, "codex/locations/jane-doe.md",
       "location",
       "---\nid: loc.jane-doe\ntype: location\nname: Jane Doe\naliases: []\nshort_description: \ncategories: []\n"
       "tags: []\n" +
           common_tail_image +
           "parent_location: The Spire\nlocation_type:\nscale:\ngeography:\npopulation:\nculture:\nbuilt_form:\n"
           "sensory_details:\nrules_or_constraints:\nservices:\ntransit:\nassociated_characters: []\n"
           "associated_organizations: []\nrelated_entries: []\nstory_anchors: []\ncontinuity_notes:\nai_context:\n"
           "do_not_contradict: []\n---\n\n" +
           headings({"Summary", "Geography", "Culture", "Built Form", "Sensory Details", "Rules or Constraints",
                     "Services and Transit", "Associated Characters", "Story Anchors", "Continuity Notes", "AI Context",
                     "Do Not Contradict"})},
      {"organizations",
       json::Value{{"purpose", "Keep the lights"}, {"members", {"Ava", " ", "Bo"}}, {"parentLocation", "ignored"}},
       "codex/organizations/jane-doe.md", "organization",
       "---\nid: org.jane-doe\ntype: organization\nname: Jane Doe\naliases: []\nshort_description: \n"
       "categories: []\ntags: []\n" +
           common_tail_image +
           "organization_type:\npurpose: Keep the lights\nbeliefs:\nstructure:\nleadership:\nmembers:\n  - Ava\n"
           "  - Bo\nallies: []\nopponents: []\ncontrolled_locations: []\nresources: []\nrules: []\nhistory:\n"
           "public_reputation:\nprivate_truth:\nrelated_entries: []\nstory_anchors: []\ncontinuity_notes:\n"
           "ai_context:\ndo_not_contradict: []\n---\n\n" +
           headings({"Summary", "Purpose", "Beliefs", "Structure", "Leadership", "Members", "Allies and Opponents",
                     "Resources", "Rules", "History", "Story Anchors", "Continuity Notes", "AI Context",
                     "Do Not Contradict"})},
      {"object", json::Value{{"significance", "Opens # every door"}}, "codex/items/jane-doe.md", "item",
       "---\nid: item.jane-doe\ntype: item\nname: Jane Doe\naliases: []\nshort_description: \ncategories: []\n"
       "tags: []\n" +
           common_tail_image + "function:\nsignificance: \"Opens # every door\"\n---\n\n" +
           headings({"Function", "Significance", "Notes"})},
      {"timeline", json::Value::object(), "codex/events/jane-doe.md", "event",
       "---\nid: event.jane-doe\ntype: event\nname: Jane Doe\naliases: []\nshort_description: \ncategories: []\n"
       "tags: []\n" +
           common_tail +
           "date:\ntime:\ncalendar:\nsequence:\nbook:\nact:\nchapter:\nscene:\nlocation:\nsource_paths: []\n"
           "participants: []\norganizations: []\nitems: []\nconcepts: []\nsummary:\ncause:\nconsequences:\n"
           "reader_knows: false\nknown_by_characters: []\ncharacter_state_changes: []\nrevealed_in:\n"
           "spoiler_level:\nrelated_entries: []\ncontinuity_notes:\nai_context:\ndo_not_contradict: []\n---\n\n" +
           headings({"Summary", "Date and Time", "Location", "Participants", "Cause", "Consequences",
                     "Reader Knowledge", "Character Knowledge", "State Changes", "Related Entries", "Continuity Notes",
                     "AI Context", "Do Not Contradict"})},
      {"style", json::Value::object(), "codex/style/jane-doe.md", "style",
       "---\nid: style.jane-doe\ntype: style\nname: Jane Doe\naliases: []\nshort_description: \ncategories: []\n"
       "tags: []\nglobal: true\ncreated_at:\nupdated_at:\n"
       "scope:\nseverity: normal\nrule:\nexamples: []\nanti_examples: []\napplies_to:\nrationale:\n"
       "related_entries: []\nai_context:\ndo_not_contradict: []\n---\n\n" +
           headings({"Rule", "Examples", "Anti-Examples", "Notes", "AI Context", "Do Not Contradict"})},
      {"Whatever", json::Value::object(), "codex/concepts/jane-doe.md", "concept",
       "---\nid: concept.jane-doe\ntype: concept\nname: Jane Doe\naliases: []\nshort_description: \n"
       "categories: []\ntags: []\n" +
           common_tail +
           "concept_type:\nsummary:\nrules: []\nlimitations: []\nexceptions: []\nhistory:\ncultural_meaning:\n"
           "legal_status:\nscientific_basis:\nrelated_characters: []\nrelated_locations: []\n"
           "related_organizations: []\nrelated_items: []\nrelated_events: []\ncontinuity_notes:\nai_context:\n"
           "do_not_contradict: []\n---\n\n" +
           headings({"Summary", "Rules", "Limitations", "Exceptions", "History", "Cultural Meaning", "Legal Status",
                     "Scientific Basis", "Related Entries", "Continuity Notes", "AI Context", "Do Not Contradict"})},
  };
}

TEST(CodexEntryFiles, EveryTypeWritesItsWholeFile) {
  for (const auto& c : type_cases()) {
    // A new book for each case keeps the entries apart, so no file left by an earlier type can
    // affect the path or the text.
    Book book;
    json::Value req = c.extra;
    req["entryType"] = c.entry_type;
    // The blanks around the name must vanish everywhere it is used: in the file name, the id, the
    // `name` line and the returned title.
    req["name"] = "  Jane Doe ";
    auto r = book.request("create_codex_entry", req);
    ASSERT_TRUE(r.ok) << c.entry_type << ": " << r.payload;
    EXPECT_EQ(book.read(c.path), c.text + "\n") << c.entry_type;
    const json::Value entry = r.value()["entry"];
    // The entry is compared as a whole, so it also shows that `shortDescription` is absent when no
    // description was given.
    EXPECT_EQ(entry, (json::Value{{"title", "Jane Doe"},
                                  {"relativePath", c.path},
                                  {"kind", c.kind},
                                  {"depth", 2},
                                  {"isDocument", true},
                                  {"orderIndex", nullptr},
                                  {"wordCount", nullptr}}))
        << c.entry_type;
  }
}

TEST(CodexEntryFiles, CommonKeysTakeTheGivenValues) {
  // Calls the writer directly, without the command, so the values below reach it uncleaned and the
  // trimming and quoting seen in the result are its own work.
  CodexEntryFields f;
  f.name = "Ava \"the Quick\": Vale\\";
  // Blank aliases are dropped and a line break turns into a single blank, also when it is `\r\n`
  // as in the description. If the break survived, `second: line` would stand on a line of its own
  // and read as another key.
  f.aliases = {"  Ava  ", "", "   ", "Line\nbreak: here"};
  f.short_description = "first line\r\nsecond: line";
  f.categories = {"crew"};
  f.tags = {" #lead "};
  f.global = true;
  f.members = {"not for characters"};
  f.parent_location = "not for characters";
  const std::string text = codex_entry_markdown("characters", f);
  // Stops before `image:`, as the keys from there on are compared in full by the test of all
  // types.
  const std::string head = text.substr(0, text.find("image:"));
  // A value is quoted when plain YAML would misread it: a colon with a blank after it, or a `#` at
  // the start. Inside the quotes, quote marks and backslashes get a backslash; otherwise the one
  // that ends the name would escape the closing quote. In the id, each run of blanks and signs
  // shrinks to one dash, with none left at the end.
  EXPECT_EQ(head,
            "---\nid: char.ava-the-quick-vale\ntype: character\nname: \"Ava \\\"the Quick\\\": Vale\\\\\"\n"
            "aliases:\n  - Ava\n  - \"Line break: here\"\nshort_description: \"first line second: line\"\n"
            "categories:\n  - crew\ntags:\n  - \"#lead\"\nglobal: true\n");
  EXPECT_EQ(text.find("not for characters"), std::string::npos);

  // read back, every value is where it was written and nothing else became a key
  const auto fm = project::parse_frontmatter(text);
  // The reader takes off the outer quotes but keeps the backslashes inside, so the expected value
  // is the written form and not `f.name`.
  EXPECT_EQ(project::frontmatter_value(fm.entries, "name"), "Ava \\\"the Quick\\\": Vale\\\\");
  EXPECT_EQ(project::frontmatter_array_value(fm.entries, "aliases"),
            (std::vector<std::string>{"Ava", "Line break: here"}));
  // Neither text may have become a key: `second` would come from a line break left in the
  // description, `Line break` from the colon inside an alias.
  EXPECT_FALSE(project::frontmatter_value(fm.entries, "second"));
  EXPECT_FALSE(project::frontmatter_value(fm.entries, "Line break"));
}

TEST(CodexEntryFiles, IdsAndGlobalFlag) {
  struct Case {
    std::string type, name;
    // `nullopt` means that the flag was not given, which differs from false for a style entry.
    std::optional<bool> global;
    std::string id_line, global_line;
  };
  // A name with no ASCII letters or digits leaves nothing for the id, so `!!!` and `Ω城` both get
  // `untitled-entry`. A dot turns into a dash and the ending stays: `Tide.md` gives `tide-md`. A
  // given flag wins over the type's default both ways: false for a style, true for a character.
  const std::vector<Case> cases = {
      {"locations", "!!!", std::nullopt, "id: loc.untitled-entry", "global: false"},
      {"locations", "Ω城", std::nullopt, "id: loc.untitled-entry", "global: false"},
      {"style", "Tone", false, "id: style.tone", "global: false"},
      {"characters", "Mara", true, "id: char.mara", "global: true"},
      {"concepts", "Tide.md", std::nullopt, "id: concept.tide-md", "global: false"},
  };
  for (const auto& c : cases) {
    CodexEntryFields f;
    f.name = c.name;
    f.global = c.global;
    const std::string text = codex_entry_markdown(c.type, f);
    // The line feeds on both sides make this match a whole line, so an id with something added at
    // its end, such as `-2`, would not pass.
    EXPECT_NE(text.find("\n" + c.id_line + "\n"), std::string::npos) << c.name;
    EXPECT_NE(text.find("\n" + c.global_line + "\n"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace voz::ctest
