#include "project/manuscript/file_facts.hpp"

#include "project/book_files.hpp"
#include "project/markdown.hpp"
#include "project/word_counts.hpp"
#include "project/unit_types.hpp"

namespace voz::project {

namespace {

// Words of a counted unit's body, without a leading heading that only repeats its title.
std::uint64_t unit_word_count(std::string_view body, std::string_view title, std::string_view render_class,
                              std::uint64_t order) {
  const BodyParts parts = body_parts_without_generated_heading(body, title, render_class, order);
  if (parts.after.empty()) return manuscript_body_word_count(parts.before);
  if (parts.before.empty()) return manuscript_body_word_count(parts.after);
  std::string joined;
  joined.reserve(parts.before.size() + parts.after.size());
  joined.append(parts.before).append(parts.after);
  return manuscript_body_word_count(joined);
}

}  // namespace

bool is_manuscript_file(std::string_view relative) {
  return is_markdown(relative) && is_manuscript_path(relative) && !is_beat_sheet_path(relative) &&
         !is_chapter_notes_path(relative) && !is_chapter_note_collection_path(relative);
}

std::shared_ptr<const ManuscriptFileFacts> decide_manuscript_file_facts(std::string_view rel, std::string_view text) {
  auto f = std::make_shared<ManuscriptFileFacts>();
  const FrontmatterView fm = parse_frontmatter_view(text);
  f->unit_type = infer_manuscript_unit_type(rel, fm.entries);
  const bool included = frontmatter_include_in_manuscript(fm.entries);
  const bool excluded = is_book_preview_excluded_manuscript_file(rel);
  f->order = manuscript_order_index(rel, fm.entries);
  f->counted = !excluded && included && f->unit_type == "chapter";
  if (f->unit_type == "chapter") {
    if (auto t = frontmatter_value(fm.entries, "title"))
      f->title = *t;
    else if (auto h = leading_atx_heading(fm.body))
      f->title = h->text;
  } else {
    f->title = title_from_frontmatter(rel, fm.entries, fm.body).value_or("");
  }
  if (!excluded && included && is_printable_manuscript_unit_type(f->unit_type)) {
    const std::uint64_t order = f->order && *f->order >= 0 ? static_cast<std::uint64_t>(*f->order) : 0;
    f->word_count = unit_word_count(fm.body, f->title, manuscript_unit_render_class(f->unit_type), order);
  }
  f->short_description = tree_entry_short_description("Manuscript", fm.entries, fm.body);
  f->image = frontmatter_value(fm.entries, "image");
  const std::size_t slash = rel.rfind('/');
  if (slash != std::string_view::npos && (rel.substr(slash + 1) == "index.md" || rel.substr(slash + 1) == "prose.md")) {
    const std::string_view folder = rel.substr(0, slash);
    f->folder_title = title_from_frontmatter(folder, fm.entries, fm.body).value_or("");
    f->folder_order = manuscript_order_index(folder, fm.entries);
  }
  return f;
}

std::optional<std::string> tree_entry_short_description(std::string_view section, const FrontmatterEntries& entries,
                                                        std::string_view body) {
  auto description_section = [&]() -> std::optional<std::string> {
    std::string s = markdown_section(body, "Description", 2);
    if (s.empty()) return std::nullopt;
    return s;
  };
  if (section == "Characters") return description_section().value_or("Needs a description.");
  if (auto v = frontmatter_value(entries, "short_description")) return v;
  if (auto v = frontmatter_value(entries, "description")) return v;
  if (section == "Items") return description_section().value_or("Needs a description.");
  return std::nullopt;
}

}  // namespace voz::project
