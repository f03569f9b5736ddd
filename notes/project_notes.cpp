/*
 * Creates a plain numbered note and answers its project tree entry. The request first becomes a
 * starting path, taken from the parent path or the section, and that path decides whether the note
 * belongs to a chapter and which folder receives it. Under the project lock the next free number
 * is then chosen, the text built by note_markdown is written, and the file is added to the
 * manifest. The number must be picked after the lock is taken and the folder exists, and
 * registration comes last so that its failure can undo the write.
 */
#include "notes/project_notes.hpp"

#include <filesystem>
#include <system_error>

#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/manifest.hpp"
#include "project/manuscript/create.hpp"
#include "project/manuscript/new_files.hpp"
#include "project/manuscript/planning.hpp"
#include "project/manuscript/tree.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"
#include "project/lock.hpp"

namespace voz::notes {

namespace fs = std::filesystem;

// Each line break character gives one blank, so "\r\n" becomes two. Flattening comes before
// yaml_scalar, which therefore gets a single line.
std::string note_scalar(std::string_view text) {
  std::string flat(text);
  for (char& c : flat)
    if (c == '\r' || c == '\n') c = ' ';
  return project::yaml_scalar(flat);
}

std::string note_markdown(std::string_view title, const std::optional<std::string>& linked_chapter,
                          std::uint64_t order) {
  // A line break in the title would end the line and start a key of its own.
  std::string quoted;
  for (char c : project::single_line(title)) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  std::string out = "---\n";
  out += "id: " + project::new_document_id("note") + "\n";
  out += "type: note\n";
  out += "title: \"" + quoted + "\"\n";
  out += "aliases: []\n";
  out += "short_description:\n";
  out += "categories: []\n";
  out += "tags: []\n";
  out += "status: draft\n";
  out += "created_at: " + project::created_at() + "\n";
  out += "updated_at:\n";
  out += "note_type: scratch\n";
  out += "source:\n";
  out += "linked_scene:\n";
  out += "linked_chapter: " + (linked_chapter ? note_scalar(*linked_chapter) : std::string()) + "\n";
  out += "linked_codex_entries: []\n";
  out += "pinned: false\n";
  out += "favorite: false\n";
  out += "include_in_ai_context: false\n";
  out += "ai_context:\n";
  out += "order: " + std::to_string(order) + "\n";
  out += "---\n";
  out += "\n";
  return out;
}

Result<records::ProjectTreeEntry> create_project_note(const records::CreateProjectNoteRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  std::string start;
  // A parent path of nothing but whitespace counts as absent and falls through to the section's
  // folder.
  if (request.parentPath && !txt::trim(*request.parentPath).empty()) {
    start = project::relative_path_text(*request.parentPath);
    VOZ_CHECK(project::safe_relative_path(start, "Parent path"));
  } else {
    auto folder = project::section_primary_folder_for_project(root, request.section);
    if (!folder) return err("No note folder is configured for " + request.section + ".");
    start = *folder;
  }

  // The link depends on where the note was asked for: chapter notes lead back to their prose file,
  // a manuscript Markdown file is itself the chapter, and a beat sheet or a plain folder gives no
  // link.
  std::optional<std::string> linked;
  if (project::is_chapter_notes_path(start)) {
    linked = project::linked_prose_path_for_chapter_notes(start, {});
  } else if (project::is_markdown(start) && project::is_manuscript_path(start) && !project::is_beat_sheet_path(start)) {
    linked = start;
  }

  fs::path folder;
  std::error_code ec;
  // A linked note goes to the chapter's note collection, wherever the start path pointed. Without
  // a link, a start path naming an existing file stands for its parent folder.
  if (linked) {
    const std::string dir = project::chapter_note_collection_dir_for_manuscript_unit(*linked);
    VOZ_TRY(joined, project::project_file_path(root, dir, "Chapter note directory"));
    folder = std::move(joined);
  } else {
    VOZ_TRY(joined, project::project_file_path(root, start, "Parent path"));
    if (fs::is_regular_file(joined, ec))
      folder = joined.parent_path();
    else
      folder = std::move(joined);
  }
  // Dots left in the folder would otherwise be carried into the relative path that goes to the
  // manifest and the entry.
  folder = folder.lexically_normal();
  // Taken once the request is known to be good: a refused call leaves the folder as it was.
  VOZ_TRY(lock, project::lock_project(root));
  VOZ_CHECK(project::create_dir_all(folder));

  VOZ_TRY(number, project::next_numbered_child(folder, "note-"));
  const fs::path file = folder / ("note-" + std::to_string(number) + ".md");
  const std::string refusal = "Refusing to overwrite existing note: " + project::path_text(file);
  if (project::entry_exists(file)) return err(refusal);
  const std::string title = "Note " + std::to_string(number);
  // The file may appear between the check above and the write. The second look then gives the same
  // refusal; other failures keep the write's own message.
  if (Status written = project::write_new_file(file, note_markdown(title, linked, number)); !written) {
    if (project::entry_exists(file)) return err(refusal);
    return err(written.error());
  }

  const std::string rel = project::path_text(file.lexically_relative(root));
  if (Status registered = project::add_markdown_file_to_manifest_if_present(root, rel); !registered) {
    // The empty note goes again, so that trying once more does not leave a second one.
    fs::remove(file, ec);
    // A failed removal ends in ec, so the caller still gets the manifest's error.
    return err(registered.error());
  }

  records::ProjectTreeEntry entry;
  entry.title = title;
  entry.relativePath = rel;
  entry.kind = "note";
  entry.depth = project::tree_depth(file, root);
  entry.isDocument = true;
  entry.linkedChapter = linked;
  return entry;
}

}  // namespace voz::notes
