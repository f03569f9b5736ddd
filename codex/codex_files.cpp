/*
 * Gathers a project's codex Markdown in three stages: a walk picks matching paths, a parallel pass
 * reads them, and a serial pass drops what could not be read and sorts the rest. The path filter
 * runs inside the walk, so a rejected file is never opened.
 */
#include "codex/codex_files.hpp"

#include <algorithm>

#include "project/codex_types.hpp"
#include "core/parallel.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::codex {

namespace {

bool wanted(std::string_view relative, const CodexFileFilter& filter) {
  if (filter.entries_only && !is_canon_entry_file(relative)) return false;
  const auto type = project::codex_type_from_path(relative);
  if (!type) return false;
  return !filter.folder_type || *type == *filter.folder_type;
}

}  // namespace

// The name is compared in lower case, so "Act-Compilation.MD" is left out too. Without a slash,
// rfind gives npos and npos + 1 wraps to 0, which makes the whole path the name.
bool is_canon_entry_file(std::string_view relative_path) {
  if (!project::codex_type_from_path(relative_path)) return false;
  const std::string name = core::txt::ascii_lower(relative_path.substr(relative_path.rfind('/') + 1));
  if (name == "compilation.md" || name == "compilation.mdx") return false;
  return !name.ends_with("-compilation.md") && !name.ends_with("-compilation.mdx");
}

Result<std::vector<project::MarkdownFile>> read_codex_files(const std::filesystem::path& root,
                                                            const CodexFileFilter& filter) {
  struct Found {
    std::string path;
    std::string relative;
  };
  std::vector<Found> found;
  VOZ_CHECK(project::walk_files(root, -1, project::skip_walk_entry_name, [&](const project::WalkEntry& e) -> Status {
    if (e.kind != project::WalkEntryKind::File || !project::is_markdown(e.name)) return ok_status();
    std::string relative = project::relative_path_text(e.relative);
    if (wanted(relative, filter)) found.push_back({std::string(e.path), std::move(relative)});
    return ok_status();
  }));

  std::vector<project::MarkdownFile> files(found.size());
  // Flags are char because vector<bool> packs neighbours into shared bits, which parallel writers
  // would race on.
  std::vector<char> readable(found.size(), 0);
  // Index i touches only its own slot in found, files and readable, so no lock is needed.
  core::parallel_for(found.size(), [&](std::size_t i) {
    project::MarkdownFile& f = files[i];
    if (!project::read_utf8_text_file_into(found[i].path, f.content)) return;
    f.relative_path = std::move(found[i].relative);
    f.size = f.content.size();
    readable[i] = 1;
  });
  std::vector<project::MarkdownFile> kept;
  kept.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    if (readable[i]) kept.push_back(std::move(files[i]));
  std::stable_sort(kept.begin(), kept.end(), [](const project::MarkdownFile& a, const project::MarkdownFile& b) {
    return a.relative_path < b.relative_path;
  });
  return kept;
}

}  // namespace voz::codex
