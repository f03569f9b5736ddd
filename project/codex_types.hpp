// The seven codex types and the translations between their forms.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace voz::project {

// Folder types in table order (also the order codex_type_from_path tries them).
inline constexpr std::array<std::string_view, 7> kCodexFolderTypes = {
    "characters", "locations", "organizations", "items", "concepts", "events", "style"};

// Any word naming a codex type to its folder type ("concepts" when unknown).
std::string normalize_codex_type(std::string_view text);
std::string codex_semantic_type(std::string_view folder_type);
std::string codex_semantic_id_prefix(std::string_view folder_type);
// The folder type of the codex folder the path begins with.
std::optional<std::string> codex_type_from_path(std::string_view relative_path);

}  // namespace voz::project
