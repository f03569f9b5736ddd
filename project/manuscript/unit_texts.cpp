/*
 * Turns the Markdown files of a project into a sorted list of manuscript units and picks the text
 * that labels a unit. Each file is filtered by its relative path, then parsed once for both its
 * order index and its title.
 */
#include "project/manuscript/unit_texts.hpp"

#include <algorithm>
#include <limits>

#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "core/text_util.hpp"
#include "project/unit_types.hpp"

namespace voz::project {

namespace {
constexpr auto kNone = std::numeric_limits<std::int64_t>::max();
}  // namespace

Result<std::vector<CharacterChatBoundaryUnit>> manuscript_boundary_units(const std::filesystem::path& project_root) {
  VOZ_TRY(files, find_markdown_files(project_root));
  std::vector<CharacterChatBoundaryUnit> units;
  for (auto& f : files) {
    const std::string& rel = f.relative_path;
    if (!is_manuscript_path(rel) || is_beat_sheet_path(rel) || is_chapter_notes_path(rel) ||
        rel.ends_with("characters-compilation.md") || rel.ends_with("locations-compilation.md"))
      continue;
    const FrontmatterView fm = parse_frontmatter_view(f.content);
    CharacterChatBoundaryUnit u;
    u.order_index = manuscript_order_index(rel, fm.entries);
    u.relative_path = rel;
    u.title = title_from_frontmatter(rel, fm.entries, fm.body).value_or("");
    // Moved last, because the order index and the title above are read from this text.
    u.markdown = std::move(f.content);
    units.push_back(std::move(u));
  }
  // Units without an index compare as the largest integer and go to the end. Equal indexes fall
  // back to natural path order, so "part2.md" comes before "part10.md".
  std::stable_sort(units.begin(), units.end(), [](const auto& a, const auto& b) {
    const auto oa = a.order_index.value_or(kNone), ob = b.order_index.value_or(kNone);
    if (oa != ob) return oa < ob;
    return natural_path_cmp(a.relative_path, b.relative_path) < 0;
  });
  return units;
}

std::string selected_unit_label(const CharacterChatBoundaryUnit& unit) {
  return txt::trim(unit.title).empty() ? unit.relative_path : unit.title;
}

}  // namespace voz::project
