// Canon lookup: codex entries found by name and by free text, straight from the files on disk
// at every call (no index, no cache), each turned into one uniform summary record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codex/codex_files.hpp"
#include "project/book_files.hpp"
#include "records/result.hpp"
#include "records/results/codex.hpp"

namespace voz::codex {

// Longest excerpt of an entry, in characters, before the truncation marker.
inline constexpr std::size_t kExcerptChars = 1800;
// Most hits a search answers.
inline constexpr std::size_t kSearchLimit = 8;

// Words of ASCII lower-case letters and digits separated by single spaces; trailing ".md"
// and ".mdx" endings removed first.
std::string normalize_lookup_text(std::string_view text);
// 100 (a key equals the query), 80 (a key contains it), 60 (one key holds every word) or 0.
std::uint64_t canon_lookup_score(std::string_view query, const records::CanonLookupResult& candidate);
// The summary record of one codex file; never fails.
records::CanonLookupResult canon_entry_candidate(std::string_view project_path_text, const project::MarkdownFile& file,
                                                 std::string_view folder_type);

std::optional<std::string> extract_markdown_field(std::string_view text, std::string_view field);
std::string clean_markdown_inline(std::string_view text);
std::string excerpt_markdown(std::string_view text);
std::optional<std::pair<std::size_t, std::string>> markdown_heading(std::string_view line);
// The section under the heading matching `section` (excerpted), and whether it was found;
// the start of the whole text otherwise.
std::pair<std::string, bool> markdown_section_excerpt(std::string_view text, std::string_view section);

// The project folder as the tools receive it: the canonical folder they read, and the text
// of the path as the caller gave it, which the answers repeat.
struct CanonProject {
  std::filesystem::path root;
  std::string text;
};
Result<CanonProject> open_canon_project(std::string_view project_path);

// The codex entry files of the project (compilations left out), or those of one folder type;
// a file that cannot be read is passed over.
Result<std::vector<project::MarkdownFile>> canon_entry_files(const CanonProject& project,
                                                             const std::optional<std::string>& folder_type);

// The best entry of the folder type for the name; "No <type> entry found for ..." when none.
Result<records::CanonLookupResult> get_canon_entry(const CanonProject& project, std::string_view folder_type,
                                                   std::string_view name);
// The best eight entries for the query, over all types or one folder type.
Result<records::CanonSearchResult> search_canon_entries(const CanonProject& project, std::string_view query,
                                                        const std::optional<std::string>& folder_type);

}  // namespace voz::codex
