#include "project/manuscript/chapter_index.hpp"

#include <algorithm>

#include "project/files.hpp"
#include "project/frontmatter.hpp"
#include "project/manuscript/units.hpp"
#include "project/names.hpp"
#include "project/parallel.hpp"
#include "project/paths.hpp"
#include "project/text_util.hpp"

namespace voz::project {

namespace fs = std::filesystem;

namespace {

// The walk's own rule plus chapter-note collections: nothing below a folder named "notes" or
// "<name>.notes" is ever a counted chapter, so such folders are not listed at all.
bool skip_for_chapters(std::string_view name) {
  return skip_walk_entry_name(name) || txt::ascii_iequals(name, "notes") || txt::ascii_iends_with(name, ".notes");
}

// Whether the file at `relative` ("/" separators, as text) may be a chapter, by its path alone.
bool may_be_chapter(std::string_view relative) {
  return is_markdown(relative) && is_manuscript_path(relative) && !is_book_preview_excluded_manuscript_file(relative);
}

}  // namespace

Result<std::vector<CountedChapter>> counted_chapters(const fs::path& project_root) {
  std::vector<CountedChapter> found;
  VOZ_CHECK(walk_files(
      project_root, -1, skip_for_chapters,
      [&](const WalkEntry& e) -> Status {
        if (e.kind != WalkEntryKind::File) return ok_status();
        std::string rel = relative_path_text(e.relative);
        if (may_be_chapter(rel)) found.push_back({std::move(rel), std::string(e.path), kNoOrderKey});
        return ok_status();
      },
      WalkFailures::PassOver));
  std::vector<char> counted(found.size(), 0);
  parallel_for(found.size(), [&](std::size_t i) {
    thread_local std::string text;
    // a file that cannot be read or decoded is no chapter
    if (!read_utf8_text_file_into(found[i].path, text)) return;
    const FrontmatterView fm = parse_frontmatter_view(text);
    if (infer_manuscript_unit_type(found[i].relative_path, fm.entries) != "chapter" ||
        !frontmatter_include_in_manuscript(fm.entries))
      return;
    counted[i] = 1;
    found[i].key = manuscript_order_index(found[i].relative_path, fm.entries).value_or(kNoOrderKey);
  });
  std::vector<CountedChapter> out;
  for (std::size_t i = 0; i < found.size(); ++i)
    if (counted[i]) out.push_back(std::move(found[i]));
  std::sort(out.begin(), out.end(),
            [](const CountedChapter& a, const CountedChapter& b) { return a.relative_path < b.relative_path; });
  std::stable_sort(out.begin(), out.end(), [](const CountedChapter& a, const CountedChapter& b) {
    if (a.key != b.key) return a.key < b.key;
    return natural_path_cmp(a.relative_path, b.relative_path) < 0;
  });
  return out;
}

Result<std::optional<std::uint64_t>> chapter_number(const fs::path& project_root, std::string_view relative_path) {
  VOZ_TRY(chapters, counted_chapters(project_root));
  for (std::size_t i = 0; i < chapters.size(); ++i)
    if (chapters[i].relative_path == relative_path) return std::optional<std::uint64_t>(i + 1);
  return std::optional<std::uint64_t>();
}

}  // namespace voz::project
