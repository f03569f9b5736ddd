/*
 * Turns a chapter path into the paths of its planning companions and back again, by string work on
 * the last path segment. The forward functions share companion; the collection folder is in turn
 * derived from the notes path. The reverse functions prefer a link written in the frontmatter and
 * otherwise undo the naming with linked_from_path. Both directions must be given the same plain
 * name and suffix, or a companion no longer leads back to its chapter.
 */
#include "project/manuscript/planning.hpp"

#include "project/book_files.hpp"
#include "project/names.hpp"
#include "core/text_util.hpp"

namespace voz::project {

namespace {

// Both views point into the string given to split_last, so a Split must not outlive it.
struct Split {
  std::string_view folder;  // with its trailing "/", or empty
  std::string_view name;
};

// "part1/ch.md" gives "part1/" and "ch.md". Joining the two always restores the path, which lets
// callers change the name and keep the folder.
Split split_last(std::string_view path) {
  const std::size_t p = path.rfind('/');
  if (p == std::string_view::npos) return {{}, path};
  return {path.substr(0, p + 1), path.substr(p + 1)};
}

// The companion name for a chapter's final segment: `plain` for index.md / prose.md, else the
// stem (or the whole name when it is not a .md file) followed by `suffix`.
std::string companion(std::string_view chapter_path, std::string_view plain, std::string_view suffix) {
  const Split s = split_last(chapter_path);
  std::string out(s.folder);
  if (txt::ascii_iequals(s.name, "index.md") || txt::ascii_iequals(s.name, "prose.md")) {
    out += plain;
  } else if (txt::ascii_iends_with(s.name, ".md")) {
    // Drops the three characters of ".md" before the suffix: "part1/01.md" with ".notes.md"
    // becomes "part1/01.notes.md".
    out += s.name.substr(0, s.name.size() - 3);
    out += suffix;
  } else {
    out += s.name;
    out += suffix;
  }
  return out;
}

// The `for` line carries the chapter path, the first key linked_from_keys looks up, so the new
// file names its chapter without relying on its own location.
std::string starter(std::string_view prefix, std::string_view type, std::string_view chapter_path) {
  std::string out = "---\nid: ";
  out += new_document_id(prefix);
  out += "\ntype: ";
  out += type;
  out += "\nfor: ";
  out += chapter_path;
  out += "\n---\n";
  return out;
}

std::optional<std::string> linked_from_keys(const FrontmatterEntries& entries) {
  // The order is the precedence: `for` wins over `target`, and `target` over `target_path`.
  for (std::string_view key : {"for", "target", "target_path"})
    if (auto v = frontmatter_value(entries, key)) return v;
  return std::nullopt;
}

// Inverse of companion: "ch/01.notes.md" gives "ch/01.md". Since index.md and prose.md share one
// companion name, the plain name leads back to prose.md. A name of neither shape gives nullopt.
std::optional<std::string> linked_from_path(std::string_view path, std::string_view plain_name,
                                            std::string_view suffix) {
  const Split s = split_last(path);
  std::string out(s.folder);
  if (txt::ascii_iequals(s.name, plain_name)) {
    out += "prose.md";
  } else if (txt::ascii_iends_with(s.name, suffix)) {
    out += s.name.substr(0, s.name.size() - suffix.size());
    out += ".md";
  } else {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::string beat_sheet_path_for_manuscript_unit(std::string_view chapter_path) {
  return companion(chapter_path, "beat-sheet.md", ".beat-sheet.md");
}

std::string chapter_notes_path_for_manuscript_unit(std::string_view chapter_path) {
  return companion(chapter_path, "notes.md", ".notes.md");
}

// The notes path without its ".md": "ch/01.md" leads to "ch/01.notes", and "ch/prose.md" to
// "ch/notes".
std::string chapter_note_collection_dir_for_manuscript_unit(std::string_view chapter_path) {
  const std::string notes = chapter_notes_path_for_manuscript_unit(chapter_path);
  const Split s = split_last(notes);
  std::string out(s.folder);
  if (txt::ascii_iequals(s.name, "notes.md"))
    out += "notes";
  else if (txt::ascii_iends_with(s.name, ".md"))
    out += s.name.substr(0, s.name.size() - 3);
  else
    out += s.name;
  return out;
}

std::string starter_beat_sheet_markdown(std::string_view chapter_path) {
  return starter("beat_sheet", "beat_sheet", chapter_path);
}

std::string starter_chapter_notes_markdown(std::string_view chapter_path) {
  return starter("chapter_notes", "chapter_notes", chapter_path);
}

std::optional<std::string> linked_prose_path_for_beat_sheet(std::string_view path, const FrontmatterEntries& entries) {
  if (auto v = linked_from_keys(entries)) return v;
  // Only the guess from the name needs a recognised beat sheet path; an explicit key above counts
  // for whatever path was given.
  if (!is_beat_sheet_path(std::string(path))) return std::nullopt;
  return linked_from_path(path, "beat-sheet.md", ".beat-sheet.md");
}

std::optional<std::string> linked_prose_path_for_chapter_notes(std::string_view path,
                                                               const FrontmatterEntries& entries) {
  if (auto v = linked_from_keys(entries)) return v;
  if (!is_chapter_notes_path(std::string(path))) return std::nullopt;
  return linked_from_path(path, "notes.md", ".notes.md");
}

}  // namespace voz::project
