/*
 * Builds the starting text of a codex entry: YAML frontmatter followed by empty "##" sections. The
 * folder type selects both the type-specific keys and the headings, while a common block of keys
 * opens every entry. Everything is collected as a list of lines and joined at the end, with no
 * file access. Request values are formatted by the project's YAML helpers, and the fixed tables
 * are copied in as they stand.
 */
#include "codex/entry_files.hpp"

#include "project/codex_types.hpp"
#include "project/frontmatter.hpp"
#include "project/names.hpp"
#include "core/text_util.hpp"

namespace voz::codex {

namespace {

using Lines = std::vector<std::string>;

// Headings are written in table order, so moving a name here moves the section in new entries.
// Files already on disk are not touched.
const Lines kCharacterSections = {"Summary",    "Appearance",       "Voice",          "Motivation", "Conflict",
                                  "Arc",        "Relationships",    "Character Soul", "Background", "Continuity Notes",
                                  "AI Context", "Do Not Contradict"};
const Lines kLocationSections = {"Summary",
                                 "Geography",
                                 "Culture",
                                 "Built Form",
                                 "Sensory Details",
                                 "Rules or Constraints",
                                 "Services and Transit",
                                 "Associated Characters",
                                 "Story Anchors",
                                 "Continuity Notes",
                                 "AI Context",
                                 "Do Not Contradict"};
const Lines kOrganizationSections = {
    "Summary",   "Purpose", "Beliefs", "Structure",     "Leadership",       "Members",    "Allies and Opponents",
    "Resources", "Rules",   "History", "Story Anchors", "Continuity Notes", "AI Context", "Do Not Contradict"};
const Lines kEventSections = {"Summary",
                              "Date and Time",
                              "Location",
                              "Participants",
                              "Cause",
                              "Consequences",
                              "Reader Knowledge",
                              "Character Knowledge",
                              "State Changes",
                              "Related Entries",
                              "Continuity Notes",
                              "AI Context",
                              "Do Not Contradict"};
// The shortest set: items get neither a Summary nor the AI Context and Do Not Contradict sections
// that the other types have.
const Lines kItemSections = {"Function", "Significance", "Notes"};
const Lines kStyleSections = {"Rule", "Examples", "Anti-Examples", "Notes", "AI Context", "Do Not Contradict"};
const Lines kConceptSections = {"Summary",         "Rules",
                                "Limitations",     "Exceptions",
                                "History",         "Cultural Meaning",
                                "Legal Status",    "Scientific Basis",
                                "Related Entries", "Continuity Notes",
                                "AI Context",      "Do Not Contradict"};

// These lines go into the frontmatter verbatim, so each must already be valid YAML. A bare "key:"
// is an empty value, "[]" marks a key that holds a list, and pov_allowed starts out with a real
// value.
const Lines kCharacterKeys = {"role:",
                              "pov_allowed: false",
                              "species:",
                              "pronouns:",
                              "age:",
                              "birth_date:",
                              "death_date:",
                              "home_location:",
                              "current_location:",
                              "affiliations: []",
                              "relationships: []",
                              "related_entries: []",
                              "soul_path:",
                              "appearance:",
                              "voice:",
                              "motivation:",
                              "conflict:",
                              "arc:",
                              "secrets:",
                              "flaws:",
                              "skills: []",
                              "habits: []",
                              "background:",
                              "continuity_notes:",
                              "ai_context:",
                              "do_not_contradict: []"};
// No request field feeds these keys: every new event starts with the same lines, and reader_knows
// begins as false.
const Lines kEventKeys = {"date:",
                          "time:",
                          "calendar:",
                          "sequence:",
                          "book:",
                          "act:",
                          "chapter:",
                          "scene:",
                          "location:",
                          "source_paths: []",
                          "participants: []",
                          "organizations: []",
                          "items: []",
                          "concepts: []",
                          "summary:",
                          "cause:",
                          "consequences:",
                          "reader_knows: false",
                          "known_by_characters: []",
                          "character_state_changes: []",
                          "revealed_in:",
                          "spoiler_level:",
                          "related_entries: []",
                          "continuity_notes:",
                          "ai_context:",
                          "do_not_contradict: []"};
// Severity is the only key here that starts with a value; the rest are empty or empty lists.
const Lines kStyleKeys = {
    "scope:",     "severity: normal",    "rule:",       "examples: []",         "anti_examples: []", "applies_to:",
    "rationale:", "related_entries: []", "ai_context:", "do_not_contradict: []"};
// Also the keys for any folder type without a branch of its own in codex_entry_markdown.
const Lines kConceptKeys = {"concept_type:",
                            "summary:",
                            "rules: []",
                            "limitations: []",
                            "exceptions: []",
                            "history:",
                            "cultural_meaning:",
                            "legal_status:",
                            "scientific_basis:",
                            "related_characters: []",
                            "related_locations: []",
                            "related_organizations: []",
                            "related_items: []",
                            "related_events: []",
                            "continuity_notes:",
                            "ai_context:",
                            "do_not_contradict: []"};

void append(Lines& out, const Lines& more) { out.insert(out.end(), more.begin(), more.end()); }

// Single values from a request go through here so that yaml_scalar can format them. Pushing such
// text as a raw line would let a colon or line break in it change the frontmatter.
std::string scalar_line(std::string_view key, std::string_view value) {
  return std::string(key) + ": " + project::yaml_scalar(value);
}

}  // namespace

// Any unlisted folder type gets the concept sections, matching the last branch of
// codex_entry_markdown. A new type has to be added in both functions, or its keys and headings
// will disagree. The reference points to a table that lives as long as the program, so callers may
// keep it.
const std::vector<std::string>& codex_sections(std::string_view folder_type) {
  if (folder_type == "characters") return kCharacterSections;
  if (folder_type == "locations") return kLocationSections;
  if (folder_type == "organizations") return kOrganizationSections;
  if (folder_type == "events") return kEventSections;
  if (folder_type == "items") return kItemSections;
  if (folder_type == "style") return kStyleSections;
  return kConceptSections;
}

// Reuses the file name rule so that id and file name come from the same spelling. The loop strips
// every trailing ".md", so a result ending in ".md.md" loses both.
std::string codex_entry_slug(std::string_view name) {
  std::string slug = project::safe_kebab_markdown_file_name(name);
  while (slug.ends_with(".md")) slug.resize(slug.size() - 3);
  return slug;
}

// The key order is fixed by the order of the pushes: common keys first, then those of the type.
// Fields that the chosen type has no key for are dropped silently, so `members` matters only for
// organizations and `significance` only for items.
std::string codex_entry_markdown(std::string_view folder_type, const CodexEntryFields& f) {
  const std::string type(folder_type);
  // Style entries are global unless the request says otherwise, and all other types are not. An
  // explicit false wins even for style.
  const bool global = f.global.value_or(type == "style");
  // Decides only whether an empty image key is written; events, style and concepts go without one.
  const bool has_image = type == "characters" || type == "locations" || type == "organizations" || type == "items";

  Lines lines = {"---"};
  // The id depends on type and name alone, so two entries of the same name in one folder type
  // carry the same id even though their file names differ.
  lines.push_back(scalar_line("id", project::codex_semantic_id_prefix(type) + "." + codex_entry_slug(f.name)));
  lines.push_back("type: " + project::codex_semantic_type(type));
  lines.push_back(scalar_line("name", f.name));
  project::append_yaml_array(lines, "aliases", f.aliases);
  lines.push_back(scalar_line("short_description", f.short_description));
  project::append_yaml_array(lines, "categories", f.categories);
  project::append_yaml_array(lines, "tags", f.tags);
  lines.push_back(global ? "global: true" : "global: false");
  if (has_image) lines.push_back("image:");
  // Both dates stay empty. No clock is read here, so the same fields give the same text each time.
  lines.push_back("created_at:");
  lines.push_back("updated_at:");

  if (type == "characters") {
    append(lines, kCharacterKeys);
  } else if (type == "locations") {
    // The one location key filled from the request; the rest are blanks for the writer.
    lines.push_back(scalar_line("parent_location", f.parent_location));
    append(lines, {"location_type:", "scale:", "geography:", "population:", "culture:", "built_form:",
                   "sensory_details:", "rules_or_constraints:", "services:", "transit:", "associated_characters: []",
                   "associated_organizations: []", "related_entries: []", "story_anchors: []",
                   "continuity_notes:", "ai_context:", "do_not_contradict: []"});
  } else if (type == "organizations") {
    // The fixed keys are split into blocks so that the request's purpose and members land at their
    // set places between them.
    lines.push_back("organization_type:");
    lines.push_back(scalar_line("purpose", f.purpose));
    append(lines, {"beliefs:", "structure:", "leadership:"});
    project::append_yaml_array(lines, "members", f.members);
    append(lines, {"allies: []", "opponents: []", "controlled_locations: []", "resources: []", "rules: []",
                   "history:", "public_reputation:", "private_truth:", "related_entries: []", "story_anchors: []",
                   "continuity_notes:", "ai_context:", "do_not_contradict: []"});
  } else if (type == "items") {
    lines.push_back("function:");
    lines.push_back(scalar_line("significance", f.significance));
  } else if (type == "events") {
    append(lines, kEventKeys);
  } else if (type == "style") {
    append(lines, kStyleKeys);
  } else {
    // Reached by concepts and by every type not named above.
    append(lines, kConceptKeys);
  }
  // Closes the frontmatter opened by the first line; the empty line after it separates it from the
  // body.
  lines.push_back("---");
  lines.push_back("");
  // Each heading is followed by an empty line. For items this gives "## Function", "", "##
  // Significance", "", "## Notes", "", and the last empty line is trimmed off in the join.
  for (const auto& heading : codex_sections(type)) {
    lines.push_back("## " + heading);
    lines.push_back("");
  }

  return join_entry_lines(lines);
}

// Puts a line break between lines, then makes the text end in exactly one: "a", "b", "" first
// becomes "a\nb\n", is trimmed to "a\nb", and ends as "a\nb\n". An empty list gives a single line
// break.
std::string join_entry_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back('\n');
    out += lines[i];
  }
  // The trimmed text is copied into a new string before it replaces `out`, so the view is not left
  // pointing into a buffer being overwritten.
  out = std::string(txt::trim_end(out));
  out.push_back('\n');
  return out;
}

}  // namespace voz::codex
