// The sidebar tree: which folders make up a section, the rows of its files and folders, and
// the reading order of the Manuscript section.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "project/frontmatter.hpp"
#include "records/result.hpp"
#include "records/results/project.hpp"

namespace voz::project {

// The rows of one section of the sidebar tree (command list_tree_entries).
Result<std::vector<records::ProjectTreeEntry>> list_tree_entries(std::string_view project_path,
                                                                 std::string_view section);

// The folders of a section, in order; empty for a name that is not a section.
std::vector<std::string> section_tree_folders(std::string_view section);
// The first folder of the section that exists (else the first one); none for no section.
std::optional<std::string> section_primary_folder_for_project(const std::filesystem::path& project_root,
                                                              std::string_view section);
// Components of `path` below `root`, minus one; 0 when not below it.
std::uint64_t tree_depth(const std::filesystem::path& path, const std::filesystem::path& root);
// "act", "part", "chapter", "section" or "folder" from the folder's last segment.
std::string manuscript_folder_kind(std::string_view relative_folder);
// Reading order that keeps a unit's companion-folder contents right after it.
void sort_manuscript_tree_entries(std::vector<records::ProjectTreeEntry>& rows);
// The same order as indexes into `rows`.
std::vector<std::size_t> manuscript_tree_order(const std::vector<records::ProjectTreeEntry>& rows);

// A row of the Manuscript section with the file or folder it stands for: the row's relative
// path is text for display (invalid UTF-8 replaced), `file` keeps the names' own bytes for
// file calls.
struct ManuscriptTreeRow {
  records::ProjectTreeEntry entry;
  std::filesystem::path file;
};
// The Manuscript section's rows in reading order (sort_manuscript_tree_entries), before the
// derived chapter titles are applied.
Result<std::vector<ManuscriptTreeRow>> list_manuscript_tree_rows(const std::filesystem::path& project_root);
// The titles the Manuscript section shows, by the relative path of each document row (a
// chapter's "Chapter 3" or "3: Title" among them).
using ManuscriptTreeTitles = std::unordered_map<std::string, std::string>;
Result<std::shared_ptr<const ManuscriptTreeTitles>> manuscript_tree_titles(const std::filesystem::path& project_root);
// Numbers the counted chapters in list order and gives every chapter row its display title.
void apply_derived_chapter_titles(std::vector<records::ProjectTreeEntry>& rows);

// The companion folder of a document row: its path without the Markdown extension
// (".markdown", ".mdown", ".md", ".mdx", case-sensitive); none without one of them.
std::optional<std::string> manuscript_companion_folder_text(std::string_view relative_path);

}  // namespace voz::project
