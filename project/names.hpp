// Document ids, "unix:" time stamps, file-name slugs, free destination paths and the
// natural order of paths.
#pragma once

#include <compare>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace voz::project {

// A new random version-4 UUID, hyphenated lower case.
std::string new_uuid_v4();
// prefix + "." + a new UUID.
std::string new_document_id(std::string_view prefix);
// "unix:" + whole Unix seconds.
std::string created_at();

// Lower-case ASCII letters and digits, every other run of characters one hyphen, no hyphen
// at either end; possibly empty.
std::string slugify_file_segment(std::string_view text);
// Slug of the stem (or "asset"), "." and the slug of the extension.
std::string slugify_file_name(std::string_view name);
// Slug of the title (or "untitled-entry") + ".md".
std::string safe_kebab_markdown_file_name(std::string_view title);

// Free paths: the name itself, else with "-2", "-3", ... (after the whole name / before the
// extension / before ".md").
std::filesystem::path unique_destination_path(const std::filesystem::path& folder, std::string_view name);
std::filesystem::path unique_file_destination_path(const std::filesystem::path& folder, std::string_view file_name);
std::filesystem::path unique_markdown_file_path(const std::filesystem::path& folder, std::string_view file_name);

// Maximal runs of ASCII digits and of other characters.
std::vector<std::string> natural_sort_parts(std::string_view text);
// Segment by segment; digit runs by value, other runs by their lower-case text.
std::weak_ordering natural_path_cmp(std::string_view a, std::string_view b);

}  // namespace voz::project
