#include "project/manuscript/sequence.hpp"

#include <unordered_map>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "project/frontmatter.hpp"
#include "project/manifest.hpp"
#include "project/paths.hpp"
#include "project/files.hpp"
#include "project/text_util.hpp"
#include "project/manuscript/tree.hpp"
#include "project/manuscript/units.hpp"

namespace voz::project {

namespace fs = std::filesystem;
using records::ManuscriptPathMapping;
using records::NormalizeManuscriptSequenceResult;
using records::ProjectTreeEntry;

namespace {

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    std::size_t end = nl;
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

bool blank(std::string_view line) { return txt::trim(line).empty(); }

// One list item. A path is written as it is; only a line break inside it, which would split
// the item over two lines, makes it a double-quoted scalar.
std::string order_item(std::string_view path) {
  if (path.find_first_of("\r\n") == std::string_view::npos) return "  - " + std::string(path);
  std::string out = "  - \"";
  for (char c : path) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string story_yaml_with_manuscript_order(std::string_view text, const std::vector<std::string>& paths) {
  std::vector<std::string> lines = split_lines(text);
  std::vector<std::string> block;
  block.reserve(paths.size() + 1);
  block.emplace_back("manuscript_order:");
  for (const auto& p : paths) block.push_back(order_item(p));

  std::size_t found = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (txt::starts_with(txt::trim_start(lines[i]), "manuscript_order:")) {
      found = i;
      break;
    }
  }
  if (found < lines.size()) {
    std::size_t end = found + 1;
    while (end < lines.size()) {
      const std::string& l = lines[end];
      if (!blank(l) && l[0] != ' ' && l[0] != '\t') break;
      ++end;
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(found), lines.begin() + static_cast<std::ptrdiff_t>(end));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(found), block.begin(), block.end());
  } else {
    if (!lines.empty() && !blank(lines.back())) lines.emplace_back();
    lines.insert(lines.end(), block.begin(), block.end());
  }
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out.push_back('\n');
  }
  return out;
}

Result<std::vector<ProjectTreeEntry>> sorted_printable_manuscript_entries(const fs::path& project_root) {
  VOZ_TRY(rows, list_tree_entries(path_text(project_root), "Manuscript"));
  sort_manuscript_tree_entries(rows);
  std::vector<ProjectTreeEntry> out;
  for (auto& r : rows)
    if (r.isDocument && r.kind != "note" && is_printable_manuscript_unit_type(r.kind)) out.push_back(std::move(r));
  return out;
}

Result<NormalizeManuscriptSequenceResult> apply_manuscript_sequence_for_entries(
    const fs::path& project_root, const std::vector<ProjectTreeEntry>& entries,
    std::vector<ManuscriptPathMapping> path_mappings) {
  NormalizeManuscriptSequenceResult result;
  std::unordered_map<std::string, std::int64_t> orders;
  std::int64_t n = 0;
  for (const auto& e : entries) {
    n = txt::saturating_add(n, 1000);
    const fs::path file = project_root / fs::path(e.relativePath);
    VOZ_TRY(text, read_utf8_text_file(file));
    const std::string patched = patch_frontmatter_scalar(text, "order", std::to_string(n));
    if (patched != text) VOZ_CHECK(core::write_file_atomic(file, patched));
    result.manuscriptOrderPaths.push_back(e.relativePath);
    orders.insert_or_assign(e.relativePath, n);
  }

  const fs::path story = project_root / std::string(kStoryOrderFileName);
  auto story_text = read_utf8_text_file(story);
  const std::string old_story = story_text ? *story_text : std::string("schema_version: 1\n");
  VOZ_CHECK(core::write_file_atomic(story, story_yaml_with_manuscript_order(old_story, result.manuscriptOrderPaths)));

  std::error_code ec;
  if (fs::is_regular_file(project_root / std::string(kManifestFileName), ec)) {
    VOZ_TRY(manifest, read_project_manifest(project_root));
    bool changed = false;
    for (auto& doc : manifest.documents) {
      auto it = orders.find(doc.path);
      if (it == orders.end() || doc.sortOrder == it->second) continue;
      doc.sortOrder = it->second;
      doc.updatedAt = core::created_at_iso_like();
      changed = true;
    }
    if (changed) {
      manifest.updatedAt = core::created_at_iso_like();
      VOZ_CHECK(write_project_manifest(project_root, manifest));
    }
  }
  result.pathMappings = std::move(path_mappings);
  return result;
}

Result<NormalizeManuscriptSequenceResult> normalize_manuscript_sequence_for_project(const fs::path& project_root) {
  VOZ_TRY(entries, sorted_printable_manuscript_entries(project_root));
  return apply_manuscript_sequence_for_entries(project_root, entries, {});
}

}  // namespace voz::project
