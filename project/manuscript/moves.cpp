#include "project/manuscript/moves.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "project/unit_types.hpp"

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
//
// A move changes the chapter's place and its order at once, and is stopped by nothing half-way:
// the chapter first lands at its new path already holding its new order, beside its old file
// (each path holds its old text or its new one at every moment); its companions follow; the old
// file goes last. A journal kept meanwhile tells the next run (or the next opening of the book)
// what a stopped move still has to do: before the old file went, the move is taken back; after
// it, the rest (references, renumbering) is finished.

namespace {

constexpr std::string_view kMoveJournalFile = ".vozododer/manuscript-move.json";

struct ChapterMovePlan {
  std::string old_path, new_path;
  fs::path old_file, new_file;
  std::vector<ManuscriptPathMapping> companions;  // those present, to move with it
};

Result<ChapterMovePlan> plan_chapter_move(const fs::path& project_root, std::string_view chapter_path,
                                          std::string_view destination_parent, std::string_view clash_text) {
  VOZ_TRY(chapter, project_file_path(project_root, chapter_path, "Source path"));
  VOZ_TRY(destination, project_file_path(project_root, destination_parent, "Destination parent"));
  VOZ_CHECK(create_project_dir_all(project_root, destination));
  const fs::path name = fs::path(relative_path_text(chapter_path)).filename();
  if (name.empty() || name == "." || name == "..") return err("Could not determine chapter file name.");
  ChapterMovePlan plan;
  plan.old_file = chapter;
  plan.new_file = destination / name;
  plan.old_path = relative_path_text(chapter_path);
  plan.new_path = rel_text(plan.new_file, project_root);
  if (plan.new_file.lexically_normal() == chapter.lexically_normal()) return plan;
  if (entry_exists(plan.new_file)) return err(std::string(clash_text) + plan.new_path + ".");
  auto add = [&](std::string o, std::string n) {
    if (o != n && entry_exists(project_root / o)) plan.companions.push_back({std::move(o), std::move(n)});
  };
  add(beat_sheet_path_for_manuscript_unit(plan.old_path), beat_sheet_path_for_manuscript_unit(plan.new_path));
  add(chapter_notes_path_for_manuscript_unit(plan.old_path), chapter_notes_path_for_manuscript_unit(plan.new_path));
  add(chapter_note_collection_dir_for_manuscript_unit(plan.old_path),
      chapter_note_collection_dir_for_manuscript_unit(plan.new_path));
  for (const auto& c : plan.companions)
    if (entry_exists(project_root / c.newPath)) return err("A chapter sidecar already exists at " + c.newPath + ".");
  return plan;
}

bool moved(const ChapterMovePlan& plan) { return plan.old_path != plan.new_path; }

fs::path journal_file(const fs::path& root) { return root / std::string(kMoveJournalFile); }

void remove_journal(const fs::path& root) { ::unlink(journal_file(root).c_str()); }

// The text at the path when it is a regular file that can be read.
std::optional<std::string> text_at(const fs::path& root, const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto text = read_project_text(root, file);
  return text ? std::optional(std::move(*text)) : std::nullopt;
}

bool is_regular_file_here(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the file at `file` holds a text of the given content hash.
bool holds(const fs::path& root, const fs::path& file, const std::string& hash) {
  auto text = text_at(root, file);
  return text && content_hash(*text) == hash;
}

bool renamed_step(const records::ManuscriptMoveStep& step) { return step.newHash.empty(); }

// Takes back the steps of a move whose chapter's old file is still there: the copies at the new
// paths go (unless changed since), what was renamed goes back. Answers the paths that could not
// go back.
std::vector<ManuscriptPathMapping> take_back(const fs::path& root, const std::vector<records::ManuscriptMoveStep>& steps) {
  std::vector<ManuscriptPathMapping> stuck;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    const fs::path from = root / fs::path(it->oldPath), to = root / fs::path(it->newPath);
    if (renamed_step(*it)) {
      if (entry_exists(to) && !entry_exists(from) && !core::rename_no_replace(to, from))
        stuck.push_back({it->oldPath, it->newPath});
    } else if (entry_exists(from) && holds(root, to, it->newHash)) {
      ::unlink(to.c_str());
    }
  }
  return stuck;
}

// Finishes the steps of a move whose chapter's old file is gone: what is still to be renamed
// is, and the old files of the companions that landed go (unless changed since).
Status finish_steps(const fs::path& root, const std::vector<records::ManuscriptMoveStep>& steps) {
  for (const auto& step : steps) {
    const fs::path from = root / fs::path(step.oldPath), to = root / fs::path(step.newPath);
    if (renamed_step(step)) {
      if (entry_exists(from) && !entry_exists(to)) {
        VOZ_CHECK(create_project_dir_all(root, to.parent_path()));
        VOZ_CHECK(core::rename_no_replace(from, to));
      }
    } else if (entry_exists(to) && holds(root, from, step.oldHash) && ::unlink(from.c_str()) != 0 && errno != ENOENT) {
      return err(core::os_error_text(errno) + " at " + step.oldPath);
    }
  }
  return ok_status();
}

std::vector<ManuscriptPathMapping> mappings_of(const std::vector<records::ManuscriptMoveStep>& steps) {
  std::vector<ManuscriptPathMapping> out;
  for (const auto& s : steps) out.push_back({s.oldPath, s.newPath});
  return out;
}

// Carries the planned move out: the chapter lands at its new path holding `new_text`, and its
// companions at theirs with their references to the moved paths rewritten (a folder, or a
// chapter that is a link, is renamed), then the old files go, the chapter's first. A failure
// before the chapter's old file goes takes everything back. Answers the moves made, the
// chapter's first.
Result<std::vector<ManuscriptPathMapping>> carry_out_chapter_move(const fs::path& root, const ChapterMovePlan& plan,
                                                                  const std::string& old_text,
                                                                  const std::string& new_text,
                                                                  records::ManuscriptMoveJournal journal,
                                                                  std::string_view clash_text) {
  std::vector<ManuscriptPathMapping> mappings{{plan.old_path, plan.new_path}};
  mappings.insert(mappings.end(), plan.companions.begin(), plan.companions.end());
  std::vector<std::string> texts;  // the new text of each step that lands as a copy
  auto step_for = [&](const std::string& from, const std::string& to,
                      std::optional<std::string> text) -> records::ManuscriptMoveStep {
    if (!text) return {from, to, "", ""};
    std::string landed = rewrite_references_in_text(*text, mappings, TextFormat::Plain);
    records::ManuscriptMoveStep step{from, to, content_hash(*text), content_hash(landed)};
    texts.push_back(std::move(landed));
    return step;
  };
  if (is_regular_file_here(plan.old_file)) {
    journal.steps.push_back(step_for(plan.old_path, plan.new_path, new_text));
    journal.steps.front().oldHash = content_hash(old_text);
  } else {
    journal.steps.push_back(step_for(plan.old_path, plan.new_path, std::nullopt));
  }
  for (const auto& c : plan.companions) {
    std::optional<std::string> text;
    if (is_regular_file_here(root / c.oldPath)) {
      VOZ_TRY(read, read_project_text(root, root / c.oldPath));
      text = std::move(read);
    }
    journal.steps.push_back(step_for(c.oldPath, c.newPath, std::move(text)));
  }
  VOZ_CHECK(write_project_file(root, journal_file(root), rec::to_pretty(journal)));
  const auto& steps = journal.steps;

  std::size_t landed = 0;  // steps done, in order
  auto undo = [&](std::string failure) -> Result<std::vector<ManuscriptPathMapping>> {
    const std::vector<records::ManuscriptMoveStep> done(steps.begin(), steps.begin() + landed);
    const std::vector<ManuscriptPathMapping> stuck = take_back(root, done);
    remove_journal(root);
    if (!stuck.empty()) {
      (void)follow_mappings(root, stuck);
      failure += " Some files could not be moved back and stay at their new place.";
    }
    return err(std::move(failure));
  };
  std::size_t copy = 0;
  for (const auto& step : steps) {
    const fs::path from = root / fs::path(step.oldPath), to = root / fs::path(step.newPath);
    const bool chapter = landed == 0;
    const std::string clash = chapter ? std::string(clash_text) + step.newPath + "."
                                      : "A chapter sidecar already exists at " + step.newPath + ".";
    if (Status made = create_project_dir_all(root, to.parent_path()); !made) return undo(made.error());
    if (g_before_chapter_set_rename_hook) g_before_chapter_set_rename_hook(to);
    const Status placed = renamed_step(step) ? core::rename_no_replace(from, to) : write_new_file(to, texts[copy++]);
    if (!placed) return undo(is_exists_error(placed.error()) ? clash : placed.error());
    ++landed;
  }
  // The chapter's old file going is the point after which the move is finished, not taken back.
  if (!renamed_step(steps.front()) && ::unlink(plan.old_file.c_str()) != 0 && errno != ENOENT)
    return undo(core::os_error_text(errno) + " at " + plan.old_path);
  VOZ_CHECK(finish_steps(root, steps));
  return mappings;
}

// The units in the order `order` names them (those still present), with their files.
std::vector<ManuscriptTreeRow> units_named(const fs::path& root, const std::vector<std::string>& order) {
  std::vector<ManuscriptTreeRow> units;
  for (const std::string& p : order) {
    ManuscriptTreeRow u;
    u.entry.relativePath = p;
    u.file = root / fs::path(p);
    if (entry_exists(u.file)) units.push_back(std::move(u));
  }
  return units;
}

std::vector<std::string> paths_of(const std::vector<ManuscriptTreeRow>& units) {
  std::vector<std::string> out;
  out.reserve(units.size());
  for (const auto& u : units) out.push_back(u.entry.relativePath);
  return out;
}

// The chapter's text with the order the sequence gives it at its new path.
std::string text_in_sequence(const std::string& old_text, const std::vector<ManuscriptTreeRow>& units,
                             std::string_view new_path) {
  std::int64_t n = 0;
  for (const auto& u : units) {
    n = txt::saturating_add(n, 1000);
    if (u.entry.relativePath == new_path) return patch_frontmatter_scalar(old_text, "order", std::to_string(n));
  }
  return old_text;
}

// Moves the chapter to its place in `units` (the reading order it takes part in, with its new
// path) and points the project at the moved paths. The renumbering is the caller's, and so is
// removing the journal once it is done.
Result<std::vector<ManuscriptPathMapping>> move_chapter_into_sequence(const fs::path& root, const ChapterMovePlan& plan,
                                                                      const std::string& old_text,
                                                                      const std::vector<ManuscriptTreeRow>& units,
                                                                      std::string command,
                                                                      std::vector<std::string> request,
                                                                      std::string_view clash_text) {
  records::ManuscriptMoveJournal journal;
  journal.command = std::move(command);
  journal.request = std::move(request);
  journal.order = paths_of(units);
  VOZ_TRY(mappings, carry_out_chapter_move(root, plan, old_text, text_in_sequence(old_text, units, plan.new_path),
                                           std::move(journal), clash_text));
  VOZ_CHECK(follow_mappings(root, mappings));
  return mappings;
}

struct FinishedMove {
  records::ManuscriptMoveJournal journal;
  records::NormalizeManuscriptSequenceResult normalization;
};

// What a chapter move stopped part-way left: taken back when the chapter's old file is still
// there, finished when it is gone. Answers the finished move, if any. The caller holds the
// project lock.
Result<std::optional<FinishedMove>> recover_interrupted_chapter_move(const fs::path& root) {
  auto text = read_project_text_if_exists(root, journal_file(root));
  if (!text || !*text) return std::optional<FinishedMove>();
  auto journal = rec::read_text<records::ManuscriptMoveJournal>(**text);
  if (!journal || journal->steps.empty()) {  // written whole or not at all: this is no journal of a move
    remove_journal(root);
    return std::optional<FinishedMove>();
  }
  const auto& chapter = journal->steps.front();
  const bool old_there = entry_exists(root / fs::path(chapter.oldPath));
  const bool new_there = entry_exists(root / fs::path(chapter.newPath));
  if (old_there || !new_there) {
    (void)follow_mappings(root, take_back(root, journal->steps));
    remove_journal(root);
    return std::optional<FinishedMove>();
  }
  VOZ_CHECK(finish_steps(root, journal->steps));
  const std::vector<ManuscriptPathMapping> mappings = mappings_of(journal->steps);
  VOZ_CHECK(follow_mappings(root, mappings));
  VOZ_TRY(normalization, apply_manuscript_sequence_for_entries(root, units_named(root, journal->order), mappings));
  remove_journal(root);
  return std::optional<FinishedMove>(FinishedMove{std::move(*journal), std::move(normalization)});
}

// The answer of a move once it is done.
records::MoveManuscriptEntryResult moved_chapter_result(const fs::path& root, const std::string& old_path,
                                                        const std::string& new_path,
                                                        records::NormalizeManuscriptSequenceResult normalization) {
  const fs::path file = root / fs::path(new_path);
  auto read = read_project_text(root, file);
  const std::string text = read ? *read : std::string();
  records::MoveManuscriptEntryResult result;
  result.entry.title = title_from_markdown(new_path, text).value_or("");
  result.entry.relativePath = new_path;
  result.entry.kind = "chapter";
  result.entry.depth = tree_depth(file, root);
  result.entry.isDocument = true;
  result.entry.orderIndex = manuscript_order_index(new_path, parse_frontmatter(text).entries);
  result.oldPath = old_path;
  result.newPath = new_path;
  result.normalization = std::move(normalization);
  return result;
}

// The answer of a drop once it is done: the unit's row as the tree now shows it.
Result<records::MoveManuscriptEntryResult> reordered_unit_result(
    const fs::path& root, const std::string& source, const std::string& new_path,
    records::NormalizeManuscriptSequenceResult normalization) {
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

// The reading order once the chapter at `old_path` is at `new_path`: the tree's order of every
// row, with that chapter's row at its new place, keeping the numbered units.
Result<std::vector<ManuscriptTreeRow>> units_after_move(const fs::path& root, const std::string& old_path,
                                                        const std::string& new_path, const std::string& text) {
  VOZ_TRY(rows, list_manuscript_tree_rows(root));
  std::vector<ProjectTreeEntry> entries;
  entries.reserve(rows.size());
  for (auto& r : rows) {
    if (r.entry.relativePath == old_path) {
      r.entry.relativePath = new_path;
      r.entry.depth = static_cast<std::uint64_t>(std::count(new_path.begin(), new_path.end(), '/'));
      r.entry.orderIndex = manuscript_order_index(new_path, parse_frontmatter(text).entries);
      r.file = root / fs::path(new_path);
    }
    entries.push_back(r.entry);
  }
  std::vector<ManuscriptTreeRow> units;
  for (const std::size_t i : manuscript_tree_order(entries))
    if (is_sequenced_manuscript_row(rows[i].entry)) units.push_back(std::move(rows[i]));
  return units;
}

}  // namespace

Status recover_interrupted_manuscript_move(const fs::path& project_root) {
  VOZ_TRY(lock, lock_project(project_root));
  VOZ_CHECK(recover_interrupted_chapter_move(project_root));
  return ok_status();
}

// ---- move ---------------------------------------------------------------------------------

Result<records::MoveManuscriptEntryResult> move_manuscript_entry(const records::MoveManuscriptEntryRequest& request) {
  VOZ_TRY(root, normalize_project_path(request.projectPath));
  VOZ_TRY(source, project_file_path(root, request.sourcePath, "Source path"));
  VOZ_TRY(lock, lock_project(root));
  const std::vector<std::string> asked{request.sourcePath, request.targetParentPath};
  VOZ_TRY(finished, recover_interrupted_chapter_move(root));
  // the same move, stopped part-way and now finished, is answered as done
  if (finished && finished->journal.command == "move_manuscript_entry" && finished->journal.request == asked)
    return moved_chapter_result(root, relative_path_text(request.sourcePath), finished->journal.steps.front().newPath,
                                std::move(finished->normalization));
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

  constexpr std::string_view kClash = "A chapter already exists at ";
  VOZ_TRY(plan, plan_chapter_move(root, request.sourcePath, rel_text(destination, root), kClash));
  VOZ_TRY(units, units_after_move(root, plan.old_path, plan.new_path, old_text));
  // what would refuse the renumbering refuses the move before the chapter moves
  for (const auto& u : units)
    if (u.entry.relativePath != plan.new_path) VOZ_CHECK(read_project_text(root, u.file));
  VOZ_CHECK(read_project_text_if_exists(root, root / std::string(kStoryOrderFileName)));
  VOZ_TRY(mappings, move_chapter_into_sequence(root, plan, old_text, units, "move_manuscript_entry", asked, kClash));
  VOZ_TRY(normalization, apply_manuscript_sequence_for_entries(root, units, mappings));
  remove_journal(root);
  return moved_chapter_result(root, source_text, plan.new_path, std::move(normalization));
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
  const std::vector<std::string> asked{request.sourcePath, request.targetPath,
                                       std::string(rec::enum_name(request.position))};
  VOZ_TRY(finished, recover_interrupted_chapter_move(root));
  // the same drop, stopped part-way and now finished, is answered as done
  if (finished && finished->journal.command == "reorder_manuscript_unit" && finished->journal.request == asked)
    return reordered_unit_result(root, source, finished->journal.steps.front().newPath, std::move(finished->normalization));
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
    std::vector<ManuscriptTreeRow> all = entries;
    all.insert(all.end(), removed.begin(), removed.end());
    for (const auto& u : all) VOZ_CHECK(read_project_text(root, u.file));
    VOZ_CHECK(read_project_text_if_exists(root, root / std::string(kStoryOrderFileName)));
    VOZ_TRY(old_text, read_project_text(root, removed.front().file));
    constexpr std::string_view kClash = "A manuscript unit already exists at ";
    VOZ_TRY(plan, plan_chapter_move(root, source, destination, kClash));
    removed.front().entry.relativePath = plan.new_path;
    removed.front().file = root / fs::path(plan.new_path);
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), removed.front());
    if (moved(plan)) {
      VOZ_TRY(done,
              move_chapter_into_sequence(root, plan, old_text, entries, "reorder_manuscript_unit", asked, kClash));
      mappings = std::move(done);
    }
    new_path = plan.new_path;
  } else {
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(removed.begin()),
                   std::make_move_iterator(removed.end()));
  }
  VOZ_TRY(normalization, apply_manuscript_sequence_for_entries(root, entries, mappings));
  remove_journal(root);
  return reordered_unit_result(root, source, new_path, std::move(normalization));
}

}  // namespace voz::project
