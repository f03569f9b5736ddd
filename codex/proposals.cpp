/*
 * Builds proposals to change or create codex entries and returns them with applied set to false,
 * together with warnings for the reviewer. Both update functions lead to build_update, which finds
 * the entry through get_canon_entry, reads its file and pairs an excerpt of the target section
 * with the proposed text. propose_codex_create picks a free path, then either takes the given
 * markdown as a whole file or writes front matter and body itself. A failure in a lookup or a read
 * ends the proposal with that error.
 */
#include "codex/proposals.hpp"

#include <algorithm>
#include <array>

#include "codex/entry_files.hpp"
#include "project/book_files.hpp"
#include "project/codex_types.hpp"
#include "project/frontmatter.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::codex {

namespace fs = std::filesystem;
namespace txt = core::txt;
using records::CanonMutationProposal;

namespace {

// Roles are matched in normalized form but returned as spelled here. The order counts only between
// roles of equal length, because the search sorts them longest first.
constexpr std::array<std::string_view, 19> kNarrativeRoles = {"protagonist",
                                                              "co-protagonist",
                                                              "deuteragonist",
                                                              "antagonist",
                                                              "secondary antagonist",
                                                              "foil",
                                                              "mentor",
                                                              "ally",
                                                              "confidant",
                                                              "love interest",
                                                              "rival",
                                                              "catalyst",
                                                              "threshold guardian",
                                                              "comic relief",
                                                              "supporting character",
                                                              "minor character",
                                                              "background character",
                                                              "viewpoint character",
                                                              "narrator"};

constexpr std::string_view kRoleSection = "Identity & Admin";
constexpr std::string_view kRoleNarrowedWarning =
    "Narrative role changes are narrowed to the single role field before review.";
constexpr std::string_view kNoSectionWarning = "No target section was supplied; review the excerpt before applying.";
constexpr std::string_view kDuplicateWarning =
    "A similar Codex entry already exists; review for duplicates before applying.";
constexpr std::string_view kSoulWarning = "Applying this proposal will also create a character soul file.";

// The words are views into the key, so callers keep the key in a named string for as long as they
// use them.
std::vector<std::string_view> words_of(std::string_view key) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < key.size()) {
    const std::size_t sp = key.find(' ', i);
    const std::size_t end = sp == std::string_view::npos ? key.size() : sp;
    if (end > i) words.push_back(key.substr(i, end - i));
    i = end + 1;
  }
  return words;
}

// A front matter key a proposal may write: ASCII letters, digits, "_" and "-", not starting
// with "-". Anything else could end the block or start a key of its own.
bool is_plain_key(std::string_view key) {
  if (key.empty() || key[0] == '-') return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// The value without the object members whose keys are not plain, at any depth; the names
// left out are collected.
json::Value without_unsafe_keys(const json::Value& v, std::vector<std::string>& dropped) {
  if (v.is_object()) {
    json::Value out = json::Value::object();
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!is_plain_key(it.key())) {
        dropped.push_back(project::single_line(it.key()));
        // The member goes with everything below it; keys nested inside it are neither visited nor
        // listed.
        continue;
      }
      out[it.key()] = without_unsafe_keys(it.value(), dropped);
    }
    return out;
  }
  return v;  // list elements are written as one scalar each, whatever they hold
}

// Works on the path text alone, so it also serves for a new entry whose file does not exist yet.
std::string relative_to(const fs::path& root, const fs::path& path) {
  return project::relative_path_text(project::path_text(path.lexically_relative(root)));
}

// Shared by both update proposals. The name goes through the scored lookup, so it may be an alias
// or a partial name; the proposal then carries the name and path of the entry that was found.
Result<CanonMutationProposal> build_update(const CanonProject& project, const std::string& folder_type,
                                           std::string_view proposal_type, std::string_view name,
                                           std::string_view change_summary, std::string_view target_section,
                                           std::string_view proposed_markdown) {
  VOZ_TRY(entry, get_canon_entry(project, folder_type, name));
  VOZ_TRY(file, project::project_file_path(project.root, entry.path, "Entry path"));
  VOZ_TRY(text, project::read_utf8_text_file(file));

  const bool characters = folder_type == "characters";
  std::optional<std::string> role;
  if (characters) role = narrative_role_from_proposal_text(change_summary, proposed_markdown);
  // A detected role overrides the section the caller asked for, so that the excerpt shows the
  // place the role line belongs to.
  const std::string section = role ? std::string(kRoleSection) : std::string(txt::trim(target_section));
  auto [excerpt, found] = markdown_section_excerpt(text, section);

  const std::string semantic = project::codex_semantic_type(folder_type);
  std::string proposed;
  // The role line replaces all of the supplied markdown: a long text that makes a character a love
  // interest shrinks to one "- Role:" line. Without a role the supplied text is used, and without
  // any text the change summary goes under a comment.
  if (role) {
    proposed = "- Role: " + title_case(*role);
  } else if (!txt::trim(proposed_markdown).empty()) {
    proposed = std::string(txt::trim(proposed_markdown));
  } else {
    proposed =
        "<!-- Proposed " + semantic + " canon update. Review before applying. -->\n" + std::string(change_summary);
  }

  std::vector<std::string> warnings = {std::string(kProposalOnlyWarning)};
  // Tests the final text rather than the detected role, so a caller's own "- Role:" line draws the
  // warning even if its role is not in the list. The label is seven bytes long.
  if (characters && txt::ascii_lower(proposed.substr(0, 7)).starts_with("- role:"))
    warnings.emplace_back(kRoleNarrowedWarning);
  // Without a section the excerpt is the start of the file and targetSection stays unset; a
  // section that was named but not found is still reported in the proposal.
  if (section.empty())
    warnings.emplace_back(kNoSectionWarning);
  else if (!found)
    warnings.push_back("Could not find a heading matching \"" + section + "\"; showing the start of the file instead.");

  CanonMutationProposal p;
  p.projectPath = project.text;
  p.type = std::string(proposal_type);
  p.action = "update";
  p.entryType = semantic;
  p.path = entry.path;
  p.name = entry.name;
  p.title = entry.title;
  if (!section.empty()) p.targetSection = section;
  p.changeSummary = std::string(change_summary);
  p.originalExcerpt = std::move(excerpt);
  p.proposedMarkdown = std::move(proposed);
  p.applied = false;
  p.warnings = std::move(warnings);
  return p;
}

}  // namespace

// Looks for a known role in the summary and markdown together. The word "role" must occur
// somewhere, so "she becomes an ally" alone gives none, while "change role to ally" gives "ally".
std::optional<std::string> narrative_role_from_proposal_text(std::string_view change_summary,
                                                             std::string_view proposed_markdown) {
  const std::string text = txt::ascii_lower(std::string(change_summary) + "\n" + std::string(proposed_markdown));
  if (text.find("role") == std::string::npos) return std::nullopt;
  const std::string key = normalize_lookup_text(text);
  const auto words = words_of(key);

  // Longest first, so "secondary antagonist" is found before the "antagonist" inside it, and
  // "co-protagonist" before "protagonist". Length decides between several roles in the text, not
  // their position.
  std::array<std::string_view, kNarrativeRoles.size()> ordered = kNarrativeRoles;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  for (std::string_view role : ordered) {
    const std::string role_key = normalize_lookup_text(role);
    const auto role_words = words_of(role_key);
    if (role_words.empty() || role_words.size() > words.size()) continue;
    // Slides over the text word by word and compares whole words, so "finally" does not count as
    // "ally". Normalizing splits "co-protagonist" into two words on both sides, which still match.
    for (std::size_t i = 0; i + role_words.size() <= words.size(); ++i) {
      if (std::equal(role_words.begin(), role_words.end(), words.begin() + static_cast<std::ptrdiff_t>(i)))
        return std::string(role);
    }
  }
  return std::nullopt;
}

// Passes each word to capitalize and joins them with single spaces, so runs of white space shrink
// and the ends are bare. A hyphen does not split a word.
std::string title_case(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // skip white space
    std::size_t j = i;
    char32_t cp = txt::next_code_point(text, j);
    if (txt::is_white_space(cp)) {
      i = j;
      continue;
    }
    std::size_t end = i;
    while (end < text.size()) {
      // k runs ahead by one code point, so the end moves only past characters that belong to the
      // word.
      std::size_t k = end;
      if (txt::is_white_space(txt::next_code_point(text, k))) break;
      end = k;
    }
    if (!out.empty()) out.push_back(' ');
    out += project::capitalize(text.substr(i, end - i));
    i = end;
  }
  return out;
}

// Accepts an object as it is, or a list of name and value pairs:
// [{"name":"age","value":30},{"name":"eyes"}] gives age 30 and eyes null. List elements without a
// usable name are skipped, a repeated name keeps its last value, and anything else gives an empty
// object.
json::Value field_entries_as_object(const json::Value& value) {
  if (value.is_object()) return value;
  json::Value out = json::Value::object();
  if (!value.is_array()) return out;
  for (const auto& el : value) {
    if (!el.is_object()) continue;
    auto n = el.find("name");
    if (n == el.end() || !n->is_string()) continue;
    const std::string name(txt::trim(n->get_ref<const std::string&>()));
    if (name.empty()) continue;
    auto v = el.find("value");
    out[name] = v == el.end() ? json::Value(nullptr) : *v;
  }
  return out;
}

Result<CanonMutationProposal> propose_codex_update(const CanonProject& project, const UpdateProposalInput& in) {
  const std::string t = project::normalize_codex_type(in.entry_type);
  return build_update(project, t, "codex_update_proposal", in.name, in.change_summary, in.target_section,
                      in.proposed_markdown);
}

Result<CanonMutationProposal> propose_character_update(const CanonProject& project, std::string_view name,
                                                       std::string_view change_summary, std::string_view target_section,
                                                       std::string_view proposed_markdown) {
  return build_update(project, "characters", "character_update_proposal", name, change_summary, target_section,
                      proposed_markdown);
}

Result<CanonMutationProposal> propose_codex_create(const CanonProject& project, const CreateProposalInput& in) {
  const std::string t = project::normalize_codex_type(in.entry_type);
  const std::string semantic = project::codex_semantic_type(t);
  const std::string slug = codex_entry_slug(in.name);
  const fs::path folder = project.root / "codex" / t;

  std::string path;
  std::optional<std::string> soul_path;
  // A character with soul text gets a folder holding both files, so the free name is sought for
  // the folder; other entries get a single file and the free name is sought for that.
  if (t == "characters" && !txt::trim(in.soul_markdown).empty()) {
    fs::path entry_folder = project::unique_destination_path(folder, slug);
    const std::string rel = relative_to(project.root, entry_folder);
    path = rel + "/dossier.md";
    soul_path = rel + "/soul.md";
  } else {
    path = relative_to(project.root, project::unique_markdown_file_path(folder, slug + ".md"));
  }

  std::vector<std::string> dropped;
  std::string proposed;
  // Markdown that opens with "---" counts as a complete file with its own front matter. The fields
  // and custom fields are then not used, and no dropped names are reported.
  if (txt::trim_start(in.markdown_body).starts_with("---")) {
    proposed = std::string(txt::trim(in.markdown_body)) + "\n";
  } else {
    const json::Value fields = without_unsafe_keys(field_entries_as_object(in.fields), dropped);
    const json::Value custom = without_unsafe_keys(field_entries_as_object(in.custom_fields), dropped);
    std::vector<std::string> lines = {"---"};
    lines.push_back("id: " + project::yaml_scalar(project::codex_semantic_id_prefix(t) + "." + slug));
    lines.push_back("type: " + semantic);
    lines.push_back("name: " + project::yaml_scalar(in.name));
    // The default is written only if the caller gave no "global" field; otherwise the loop below
    // writes the caller's, and the key would appear twice.
    if (!fields.contains("global")) lines.push_back(t == "style" ? "global: true" : "global: false");
    for (auto it = fields.begin(); it != fields.end(); ++it) {  // keys in ascending byte order
      const std::string& key = it.key();
      // The first three keys are already written above and "custom" has its own block below; a
      // second copy would repeat a key in the front matter. A "status" field is left out as well.
      if (key == "id" || key == "type" || key == "name" || key == "status" || key == "custom") continue;
      project::append_yaml_json_value(lines, key, it.value(), 0);
    }
    // The members are written one level deeper than the other fields. Without members the key is
    // omitted, since a bare "custom:" would read as null in YAML.
    if (!custom.empty()) {
      lines.push_back("custom:");
      for (auto it = custom.begin(); it != custom.end(); ++it)
        project::append_yaml_json_value(lines, it.key(), it.value(), 1);
    }
    lines.push_back("---");
    lines.push_back("");
    const std::string_view body = txt::trim(in.markdown_body);
    if (!body.empty()) {
      // The body goes in as one element with its own line breaks; only without a body do the empty
      // headings of the type follow.
      lines.emplace_back(body);
    } else {
      for (const auto& heading : codex_sections(t)) {
        lines.push_back("## " + heading);
        lines.push_back("");
      }
    }
    proposed = join_entry_lines(lines);
  }

  // The path is still needed here; it is moved into the proposal further down.
  std::vector<std::string> warnings = {std::string(kProposalOnlyWarning), "Review before creating " + path};
  // Any hit raises the duplicate warning, not just an equal name: one shared word in a summary is
  // enough. The search covers only the same folder type.
  VOZ_TRY(similar, search_canon_entries(project, in.name, t));
  if (!similar.results.empty()) warnings.emplace_back(kDuplicateWarning);
  if (soul_path) warnings.emplace_back(kSoulWarning);
  if (!dropped.empty()) {
    std::string names;
    // Quotes the names and puts commas between them, as in "a:b", "c d".
    for (const auto& d : dropped) names += (names.empty() ? "\"" : ", \"") + d + "\"";
    warnings.push_back("Left out field names that are not plain front matter keys: " + names + ".");
  }

  CanonMutationProposal p;
  p.projectPath = project.text;
  p.type = "codex_create_proposal";
  p.action = "create";
  p.entryType = semantic;
  p.path = std::move(path);
  p.name = in.name;
  p.title = in.name;
  p.changeSummary = in.change_summary;
  p.proposedMarkdown = std::move(proposed);
  p.soulPath = std::move(soul_path);
  if (!txt::trim(in.soul_markdown).empty()) p.proposedSoulMarkdown = std::string(txt::trim(in.soul_markdown));
  p.applied = false;
  p.warnings = std::move(warnings);
  return p;
}

}  // namespace voz::codex
