/*
 * Translates between the forms of a codex type, with the folder name as the common key. Free
 * wording goes through normalize_codex_type and paths through codex_type_from_path; the folder
 * type they give is what the two semantic lookups expect. An unknown word falls back to concepts,
 * while an unknown path gives none.
 */
#include "project/codex_types.hpp"
#include "core/text_util.hpp"

#include <array>
#include <utility>

namespace voz::project {

namespace {
struct CodexTypeRow {
  std::string_view folder, semantic, prefix;
};
constexpr std::array<CodexTypeRow, 7> kRows = {{
    {"characters", "character", "char"},
    {"locations", "location", "loc"},
    {"organizations", "organization", "org"},
    {"items", "item", "item"},
    {"concepts", "concept", "concept"},
    {"events", "event", "event"},
    {"style", "style", "style"},
}};
}  // namespace

// Case, outer white space and underscores don't matter: " Timeline_Event " becomes
// "timeline-event", hence "events".
std::string normalize_codex_type(std::string_view text) {
  std::string t = txt::ascii_lower(txt::trim(text));
  for (char& c : t)
    if (c == '_') c = '-';
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"character", "characters"},
      {"characters", "characters"},
      {"person", "characters"},
      {"people", "characters"},
      {"location", "locations"},
      {"locations", "locations"},
      {"place", "locations"},
      {"places", "locations"},
      {"organization", "organizations"},
      {"organizations", "organizations"},
      {"item", "items"},
      {"items", "items"},
      {"object", "items"},
      {"objects", "items"},
      {"concept", "concepts"},
      {"concepts", "concepts"},
      {"knowledge", "concepts"},
      {"term", "concepts"},
      {"terms", "concepts"},
      {"event", "events"},
      {"events", "events"},
      {"timeline", "events"},
      {"timeline-event", "events"},
      {"style", "style"},
  };
  for (const auto& [word, folder] : kWords)
    if (t == word) return std::string(folder);
  return "concepts";
}

// Matches the folder name exactly, so normalize other wording first: "locations" gives "location",
// but "location" itself falls through to "concept".
std::string codex_semantic_type(std::string_view folder_type) {
  for (const auto& r : kRows)
    if (r.folder == folder_type) return std::string(r.semantic);
  return "concept";
}

std::string codex_semantic_id_prefix(std::string_view folder_type) {
  for (const auto& r : kRows)
    if (r.folder == folder_type) return std::string(r.prefix);
  return "concept";
}

std::optional<std::string> codex_type_from_path(std::string_view relative_path) {
  while (relative_path.substr(0, 2) == "./") relative_path.remove_prefix(2);
  const std::string l = txt::ascii_lower(relative_path);
  std::string_view v = l;
  for (const auto& r : kRows) {
    const std::string folder(r.folder);
    // The closing slash keeps "items-old/" from matching "items". For "./Codex/Items/Ring.md" the
    // first 6 + 5 + 1 = 12 bytes compared are "codex/items/".
    if (v.substr(0, 6 + folder.size() + 1) == "codex/" + folder + "/" || v.substr(0, folder.size() + 1) == folder + "/")
      return folder;
  }
  // No row has this folder, so it is mapped here.
  if (v.substr(0, 7) == "people/") return "characters";
  return std::nullopt;
}

}  // namespace voz::project
