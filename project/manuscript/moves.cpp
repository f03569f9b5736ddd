#include "project/manuscript/moves.hpp"

#include <cerrno>
#include <cstring>
#include <limits>

#include "core/files.hpp"
#include "core/renames.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/lock.hpp"
#include "project/markdown.hpp"
#include "project/paths.hpp"
#include "project/manuscript/create.hpp"
#include "project/manuscript/new_files.hpp"
#include "project/manuscript/planning.hpp"
#include "project/manuscript/references.hpp"
#include "project/manuscript/sequence.hpp"
#include "core/text_util.hpp"
#include "project/manuscript/tree.hpp"
#include "project/manuscript/units.hpp"

namespace voz::project {

namespace fs = std::filesystem;

std::function<void(const fs::path&)> g_before_chapter_set_rename_hook;

namespace {

std::string rel_text(const fs::path& full, const fs::path& root) {
  return relative_path_text(path_text(full.lexically_relative(root)));
}

bool is_exists_error(const std::string& text) { return text == core::os_error_text(EEXIST); }

// Points the manifest and the project's text files at the new paths.
Status follow_mappings(const fs::path& root, const std::vector<ManuscriptPathMapping>& mappings) {
  if (mappings.empty()) return ok_status();
  VOZ_CHECK(apply_path_mappings_to_manifest(root, mappings));
  return rewrite_project_text_references(root, mappings);
}

}  // namespace

// ---- rename -------------------------------------------------------------------------------

Result<ProjectTreeEntry> rename_manuscript_entry(const records::RenameManuscriptEntryRequest& request) {
  VOZ_TRY(root, normalize_project_path(request.projectPath));
  const std::string title(txt::trim(request.title));
  if (title.empty()) return err("Title is required.");
  VOZ_TRY(target, project_file_path(root, request.relativePath, "Manuscript path"));
  VOZ_TRY(lock, lock_project(root));
  std::error_code ec;
  if (!fs::exists(target, ec)) return err("Manuscript item does not exist: " + path_text(target));
  const bool is_folder = fs::is_directory(target, ec);
  const std::string entry_path = relative_path_text(request.relativePath);

  fs::path document = target;
  if (is_folder) {
    if (fs::is_regular_file(target / "index.md", ec)) {
      document = target / "index.md";
    } else if (fs::is_regular_file(target / "prose.md", ec)) {
      document = target / "prose.md";
    } else {
      const std::string folder_name = target.filename().string();
      const bool chapter_folder =
          txt::is_valid_utf8(folder_name) && folder_name.size() >= 8 && folder_name.starts_with("chapter-");
      document = target / (chapter_folder ? "prose.md" : "index.md");
    }
  }

  // The document is read and written held inside the project: a folder's index.md that is a
  // link out of it is refused, never copied in.
  VOZ_TRY(text, read_project_text_if_exists(root, document));
  std::string kind;
  if (is_folder) {
    kind = manuscript_folder_kind(entry_path);
  } else {
    kind = infer_manuscript_unit_type(entry_path, parse_frontmatter(text.value_or("")).entries);
  }
  if (!text) {
    std::int64_t order = 1000;
    if (auto n = numbered_suffix(path_text(target));
        n && *n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      order = txt::saturating_mul(static_cast<std::int64_t>(*n), 1000);
    text = manuscript_unit_markdown(kind, title, order);
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  if (kind == "chapter" || kind == "act" || kind == "section") {
    pairs.emplace_back("type", "manuscript_unit");
    pairs.emplace_back("unit_type", kind);
  }
  VOZ_CHECK(write_project_file(root, document, markdown_with_title(*text, title, pairs)));

  ProjectTreeEntry row;
  row.title = single_line(title);  // as stored: a title never spans lines
  row.relativePath = entry_path;
  row.kind = kind;
  row.depth = tree_depth(target, root);
  row.isDocument = !is_folder;
  row.orderIndex = path_order_index(entry_path);
  return row;
}

// ---- moving a chapter with its planning companions ---------------------------------------

Result<ChapterMove> move_chapter_file_set_to_parent(const fs::path& project_root, std::string_view chapter_path,
                                                    std::string_view destination_parent, std::string_view clash_text) {
  VOZ_TRY(chapter, project_file_path(project_root, chapter_path, "Source path"));
  VOZ_TRY(destination, project_file_path(project_root, destination_parent, "Destination parent"));
  VOZ_CHECK(create_project_dir_all(project_root, destination));
  const fs::path name = fs::path(relative_path_text(chapter_path)).filename();
  if (name.empty() || name == "." || name == "..") return err("Could not determine chapter file name.");
  const fs::path new_location = destination / name;
  const std::string old_path = relative_path_text(chapter_path);
  const std::string new_path = rel_text(new_location, project_root);
  if (new_location.lexically_normal() == chapter.lexically_normal()) return ChapterMove{old_path, {}};
  if (entry_exists(new_location)) return err(std::string(clash_text) + new_path + ".");

  std::vector<ManuscriptPathMapping> sidecars;
  auto add = [&](std::string o, std::string n) {
    if (o != n) sidecars.push_back({std::move(o), std::move(n)});
  };
  add(beat_sheet_path_for_manuscript_unit(old_path), beat_sheet_path_for_manuscript_unit(new_path));
  add(chapter_notes_path_for_manuscript_unit(old_path), chapter_notes_path_for_manuscript_unit(new_path));
  add(chapter_note_collection_dir_for_manuscript_unit(old_path),
      chapter_note_collection_dir_for_manuscript_unit(new_path));
  for (const auto& s : sidecars)
    if (entry_exists(project_root / s.oldPath) && entry_exists(project_root / s.newPath))
      return err("A chapter sidecar already exists at " + s.newPath + ".");

  std::vector<ManuscriptPathMapping> done;
  // Puts back what moved when a later rename fails, newest first; whatever cannot be put
  // back stays moved and the project is pointed at it.
  auto undo = [&](std::string failure) -> Result<ChapterMove> {
    std::vector<ManuscriptPathMapping> stuck;
    for (auto it = done.rbegin(); it != done.rend(); ++it)
      if (!core::rename_no_replace(project_root / it->newPath, project_root / it->oldPath)) stuck.push_back(*it);
    if (!stuck.empty()) {
      (void)follow_mappings(project_root, stuck);
      failure += " Some files could not be moved back and stay at their new place.";
    }
    return err(std::move(failure));
  };

  if (g_before_chapter_set_rename_hook) g_before_chapter_set_rename_hook(new_location);
  if (Status s = core::rename_no_replace(chapter, new_location); !s)
    return err(is_exists_error(s.error()) ? std::string(clash_text) + new_path + "." : s.error());
  done.push_back({old_path, new_path});
  for (const auto& s : sidecars) {
    const fs::path from = project_root / s.oldPath;
    const fs::path to = project_root / s.newPath;
    if (!entry_exists(from)) continue;
    if (Status made = create_project_dir_all(project_root, to.parent_path()); !made) return undo(made.error());
    if (g_before_chapter_set_rename_hook) g_before_chapter_set_rename_hook(to);
    if (Status moved = core::rename_no_replace(from, to); !moved)
      return undo(is_exists_error(moved.error()) ? "A chapter sidecar already exists at " + s.newPath + "."
                                                 : moved.error());
    done.push_back(s);
  }
  return ChapterMove{new_path, std::move(done)};
}

// ---- move ---------------------------------------------------------------------------------

Result<records::MoveManuscriptEntryResult> move_manuscript_entry(const records::MoveManuscriptEntryRequest& request) {
  VOZ_TRY(root, normalize_project_path(request.projectPath));
  VOZ_TRY(source, project_file_path(root, request.sourcePath, "Source path"));
  VOZ_TRY(lock, lock_project(root));
  std::error_code ec;
  const std::string source_text = relative_path_text(request.sourcePath);
  if (!fs::is_regular_file(source, ec) || !is_markdown(source_text))
    return err("Only Markdown chapter files can be moved in this version.");
  VOZ_TRY(old_text, read_project_text(root, source));
  if (infer_manuscript_unit_type(source_text, parse_frontmatter(old_text).entries) != "chapter")
    return err("Only chapters can be moved into or out of acts right now.");
  VOZ_TRY(target, project_file_path(root, request.targetParentPath, "Target parent path"));
  const std::string target_text = relative_path_text(request.targetParentPath);
  fs::path destination;
  if (target_text == "manuscript") {
    destination = root / "manuscript";
  } else if (fs::is_regular_file(target, ec) && is_act_path(target_text)) {
    destination = manuscript_companion_folder_path(root, target_text);
  } else if (fs::is_directory(target, ec) && is_act_path(target_text)) {
    destination = target;
  } else {
    return err("Move chapters to the Manuscript root or into an act.");
  }
  VOZ_CHECK(create_project_dir_all(root, destination));
  const fs::path name = source.filename();
  if (name.empty()) return err("Could not determine chapter file name.");
  const fs::path new_location = destination / name;
  if (new_location.lexically_normal() == source.lexically_normal()) return err("Chapter is already in that location.");
  const std::string new_path = rel_text(new_location, root);
  if (entry_exists(new_location)) return err("A chapter already exists at " + new_path + ".");

  VOZ_TRY(moved, move_chapter_file_set_to_parent(root, request.sourcePath, rel_text(destination, root),
                                                 "A chapter already exists at "));
  VOZ_CHECK(follow_mappings(root, moved.mappings));
  VOZ_TRY(normalization, normalize_manuscript_sequence_for_project(root));
  normalization.pathMappings = moved.mappings;

  auto new_text = read_project_text(root, new_location);
  const std::string text = new_text ? *new_text : old_text;
  records::MoveManuscriptEntryResult result;
  result.entry.title = title_from_markdown(moved.new_path, text).value_or("");
  result.entry.relativePath = moved.new_path;
  result.entry.kind = "chapter";
  result.entry.depth = tree_depth(new_location, root);
  result.entry.isDocument = true;
  result.entry.orderIndex = manuscript_order_index(moved.new_path, parse_frontmatter(text).entries);
  result.oldPath = source_text;
  result.newPath = moved.new_path;
  result.normalization = std::move(normalization);
  return result;
}

// ---- reorder ------------------------------------------------------------------------------

bool is_top_level_manuscript_reorder_target(std::string_view target_path, std::string_view target_type) {
  if (target_type == "act") return true;
  auto parent = parent_path(target_path);
  return parent && *parent == "manuscript";
}

bool target_is_inside_act_group(std::string_view act_path, std::string_view target_path) {
  auto folder = manuscript_companion_folder_text(act_path);
  return folder && target_path.starts_with(*folder + "/");
}

std::string reorder_destination_parent_for_target(std::string_view target_path, std::string_view) {
  return parent_path(target_path).value_or("manuscript");
}

Result<std::vector<ManuscriptTreeRow>> remove_reorder_source_entries(std::vector<ManuscriptTreeRow>& entries,
                                                                     std::string_view source_path,
                                                                     std::string_view source_type) {
  std::vector<ManuscriptTreeRow> removed, kept;
  if (source_type == "act") {
    const auto folder = manuscript_companion_folder_text(source_path);
    const std::string prefix = folder ? *folder + "/" : std::string();
    for (auto& e : entries) {
      if (e.entry.relativePath == source_path || (folder && e.entry.relativePath.starts_with(prefix)))
        removed.push_back(std::move(e));
      else
        kept.push_back(std::move(e));
    }
    entries = std::move(kept);
  } else {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->entry.relativePath == source_path) {
        removed.push_back(std::move(*it));
        entries.erase(it);
        break;
      }
    }
  }
  if (removed.empty()) return err("Moved manuscript unit could not be found in the manuscript.");
  return removed;
}

std::size_t manuscript_reorder_insertion_index(const std::vector<ManuscriptTreeRow>& entries, std::size_t target_index,
                                               std::string_view target_path, std::string_view target_type,
                                               ManuscriptDropPosition position) {
  if (position == ManuscriptDropPosition::Before) return target_index;
  const auto folder = target_type == "act" ? manuscript_companion_folder_text(target_path) : std::nullopt;
  if (!folder) return target_index + 1;
  const std::string prefix = *folder + "/";
  std::size_t i = target_index + 1;
  while (i < entries.size() && entries[i].entry.relativePath.starts_with(prefix)) ++i;
  return i;
}

Result<records::MoveManuscriptEntryResult> reorder_manuscript_unit(
    const records::ReorderManuscriptUnitRequest& request) {
  VOZ_TRY(root, normalize_project_path(request.projectPath));
  VOZ_CHECK(project_file_path(root, request.sourcePath, "Source path"));
  VOZ_CHECK(project_file_path(root, request.targetPath, "Target path"));
  const std::string source = relative_path_text(request.sourcePath);
  const std::string target = relative_path_text(request.targetPath);
  if (source == target) return err("Drop target must be a different manuscript unit.");
  VOZ_TRY(lock, lock_project(root));
  VOZ_TRY(source_type, manuscript_unit_type_for_path(root, source));
  if (!is_reorderable_manuscript_unit_type(source_type))
    return err("Only major manuscript units can be reordered by drag and drop.");
  VOZ_TRY(target_type, manuscript_unit_type_for_path(root, target));
  if (!is_reorderable_manuscript_unit_type(target_type))
    return err("Drop manuscript units before or after chapters, acts, pages, prologues, or quotes.");
  if (source_type != "chapter") {
    if (!is_top_level_manuscript_reorder_target(target, target_type))
      return err("Drop top-level manuscript units before or after other top-level manuscript units.");
    if (source_type == "act" && target_is_inside_act_group(source, target))
      return err("Drop an act outside its own contents.");
  }
  const std::string destination = reorder_destination_parent_for_target(target, target_type);

  // The working list is the reading order the author sees, with the dropped unit taken out and
  // put back where it was dropped. It is made before anything moves: a chapter moved into
  // another folder still carries its old order, and listing the tree after the move would
  // place it (and the act whose folder it joined) by that stale order.
  VOZ_TRY(entries, sorted_printable_manuscript_units(root));
  VOZ_TRY(removed, remove_reorder_source_entries(entries, source, source_type));
  std::size_t target_index = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].entry.relativePath == target) {
      target_index = i;
      break;
    }
  if (target_index == entries.size()) return err("Drop target could not be found in the manuscript.");
  const std::size_t at =
      manuscript_reorder_insertion_index(entries, target_index, target, target_type, request.position);

  std::string new_path = source;
  std::vector<ManuscriptPathMapping> mappings;
  if (source_type == "chapter") {
    // what would refuse the renumbering refuses the drop before the chapter moves
    {
      std::vector<ManuscriptTreeRow> all = entries;
      all.insert(all.end(), removed.begin(), removed.end());
      for (const auto& u : all) VOZ_CHECK(read_project_text(root, u.file));
      VOZ_CHECK(read_project_text_if_exists(root, root / std::string(kStoryOrderFileName)));
    }
    VOZ_TRY(moved, move_chapter_file_set_to_parent(root, source, destination));
    new_path = moved.new_path;
    mappings = std::move(moved.mappings);
    VOZ_CHECK(follow_mappings(root, mappings));
    removed.front().entry.relativePath = new_path;
    removed.front().file = root / fs::path(new_path);
  }
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(removed.begin()),
                 std::make_move_iterator(removed.end()));
  VOZ_TRY(normalization, apply_manuscript_sequence_for_entries(root, entries, mappings));
  VOZ_TRY(rows, list_tree_entries(path_text(root), "Manuscript"));
  for (auto& row : rows) {
    if (row.relativePath != new_path) continue;
    records::MoveManuscriptEntryResult result;
    result.entry = std::move(row);
    result.oldPath = source;
    result.newPath = new_path;
    result.normalization = std::move(normalization);
    return result;
  }
  return err("Reordered manuscript unit could not be found.");
}

}  // namespace voz::project
