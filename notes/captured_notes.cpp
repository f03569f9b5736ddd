/*
 * Saves an editorial board answer as a Markdown note, tied to one chapter or to the whole book,
 * and later compares or retitles such notes. A chapter capture hashes the chapter body, writes the
 * note, stores its source links, adds a line to the chapter notes file and registers the note in
 * the manifest, in that order and under the project lock. CaptureUndo records what was written so
 * that a later failure can take it back. The note's frontmatter carries the state between calls:
 * comparing and retitling both use it to decide whether a note counts as captured.
 */
#include "notes/captured_notes.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "core/sqlite.hpp"
#include "notes/annotation_db.hpp"
#include "notes/project_notes.hpp"
#include "notes/source_links.hpp"
#include "project/digest.hpp"
#include "project/documents/documents.hpp"
#include "project/book_files.hpp"
#include "project/manifest.hpp"
#include "project/manuscript/new_files.hpp"
#include "project/manuscript/planning.hpp"
#include "project/manuscript/tree.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"
#include "project/lock.hpp"

namespace voz::notes {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIndexHeading = "## Captured Board Notes";

bool filled(const std::optional<std::string>& v) { return v && !txt::trim(*v).empty(); }

// Follows links: a link to an existing file counts as existing.
bool exists_followed(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Reads the chapter notes file for the index: its text, or none when there is no file.
Result<std::optional<std::string>> read_index_text(const fs::path& file) {
  struct stat st {};
  // Only ENOENT means "no file". Other stat failures go on to the read and come back as errors,
  // because treating an unreadable index as empty would make the append replace its text.
  if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) return std::optional<std::string>();
  auto text = project::read_utf8_text_file(file);
  if (!text)
    return err("Could not read the chapter notes file " + project::path_text(file) + ": " + text.error() +
               ". It was left unchanged.");
  return std::optional<std::string>(std::move(text).value());
}

// The keys and fixed values written here are the ones is_captured_editorial_board_note_frontmatter
// tests, so the two must change together or new notes will not be recognised. For a book capture
// there is no chapter and the fingerprint is empty, which leaves the linked_chapter and
// chapter_body_sha256 lines without a value. The free text of the request goes through note_scalar
// before it becomes a frontmatter value.
std::string captured_note_markdown(const records::CreateCapturedAIChapterNoteRequest& r, std::string_view title,
                                   const std::optional<std::string>& chapter, std::string_view chapter_title,
                                   std::string_view fingerprint, std::string_view captured_at, std::string_view body) {
  auto opt = [](const std::optional<std::string>& v) { return v ? note_scalar(*v) : std::string(); };
  std::string out = "---\n";
  out += "id: " + project::new_document_id("note") + "\n";
  out += "type: note\n";
  out += "title: " + note_scalar(title) + "\n";
  out += "aliases: []\n";
  out += "short_description:\n";
  out += "categories: []\n";
  out += "tags: []\n";
  out += "status: draft\n";
  out += "created_at: " + std::string(captured_at) + "\n";
  out += "updated_at:\n";
  out += "note_type: ai-output\n";
  out += "source: editorial-board\n";
  out += std::string("captured_scope: ") + (chapter ? "chapter" : "book") + "\n";
  out += "linked_scene:\n";
  out += "linked_chapter: " + opt(chapter) + "\n";
  out += "linked_chapter_title: " + (chapter ? note_scalar(chapter_title) : std::string()) + "\n";
  out += "linked_codex_entries: []\n";
  out += "pinned: false\n";
  out += "favorite: false\n";
  out += "include_in_ai_context: false\n";
  out += "ai_context:\n";
  out += "board_member_id: " + note_scalar(r.boardMemberId) + "\n";
  out += "board_member_name: " + note_scalar(r.boardMemberName) + "\n";
  out += "ai_provider: " + opt(r.aiProvider) + "\n";
  out += "ai_model: " + opt(r.aiModel) + "\n";
  out += "ai_provenance_id: " + opt(r.aiProvenanceId) + "\n";
  out += "chapter_hash_algorithm: sha256\n";
  out += "chapter_hash_scope: body-after-frontmatter-normalized-lf\n";
  out += "chapter_body_sha256: " + std::string(fingerprint) + "\n";
  out += "captured_at: " + std::string(captured_at) + "\n";
  out += "---\n";
  out += "\n";
  out += body;
  out += "\n";
  return out;
}

// What a capture has written so far, taken back when a later step fails so that trying again
// does not leave a second note.
struct CaptureUndo {
  fs::path root;
  fs::path note;
  std::string note_rel;
  std::vector<std::string> link_ids;
  // Set once the append has been tried, whether or not it succeeded.
  bool index_touched = false;
  fs::path index_file;
  // None means there was no index file before the append, so undoing removes the file instead of
  // restoring text.
  std::optional<std::string> index_before;

  // Takes the steps back and returns the message to report, extended with the note's path when the
  // note had to stay. Steps that never happened are skipped, since link_ids is empty and
  // index_touched is false until then.
  std::string fail(const std::string& message) const {
    bool clean = true;
    if (!link_ids.empty()) {
      auto db = open_affordance_database(root);
      // All link rows go in one transaction: either every id is deleted or none is.
      clean = db && core::in_transaction(*db, [&] {
                      SQLite::Statement q(*db, "DELETE FROM note_source_links WHERE id = ?1");
                      for (const auto& id : link_ids) {
                        q.reset();
                        q.bind(1, id);
                        q.exec();
                      }
                      return ok_status();
                    }).ok();
    }
    if (index_touched) {
      std::error_code ec;
      // The restore is the left operand of &&, so it runs even when deleting the links has already
      // failed.
      if (index_before)
        clean = core::write_file_atomic(index_file, *index_before).ok() && clean;
      else
        clean = fs::remove(index_file, ec) && clean;
    }
    // The note is removed last and only after the other steps were undone. Otherwise link rows or
    // an index line could point to a file that is gone.
    if (!clean) return message + " The captured note was kept at " + note_rel + ".";
    std::error_code ec;
    fs::remove(note, ec);
    if (ec) return message + " The captured note was kept at " + note_rel + ".";
    return message;
  }
};

}  // namespace

bool is_captured_editorial_board_note_frontmatter(const project::FrontmatterEntries& entries) {
  auto val = [&](std::string_view k) { return project::frontmatter_value(entries, k); };
  if (val("type") != "note" || val("note_type") != "ai-output" || val("source") != "editorial-board") return false;
  if (!filled(val("board_member_id")) || !filled(val("board_member_name")) || !filled(val("captured_at"))) return false;
  // A book capture has no chapter, so only other scopes, including a missing one, must carry the
  // link and hash fields.
  if (val("captured_scope") == "book") return true;
  return filled(val("linked_chapter")) && filled(val("chapter_body_sha256")) &&
         val("chapter_hash_algorithm") == "sha256" &&
         val("chapter_hash_scope") == "body-after-frontmatter-normalized-lf";
}

std::string normalize_captured_ai_note_title(std::string_view title) {
  // Quotes and Markdown marks are stripped from both ends before the first line is taken, so
  // "**Slow opening**" becomes "Slow opening".
  auto markup = [](char c) { return c == '"' || c == '\'' || c == '#' || c == '*' || c == '`'; };
  std::string_view t = txt::trim(title);
  while (!t.empty() && markup(t.front())) t.remove_prefix(1);
  while (!t.empty() && markup(t.back())) t.remove_suffix(1);
  // A title must fit on one line of frontmatter and of the index. The text is cut at the first
  // line feed, and a carriage return left by a CRLF ending goes too.
  if (const std::size_t lf = t.find('\n'); lf != std::string_view::npos) {
    t = t.substr(0, lf);
    if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
  }
  t = txt::trim(t);
  // A title made only of spaces or marks ends up empty here and gets the fixed one, so the result
  // is never empty.
  if (t.empty()) return "Captured editorial note";
  return project::first_chars(t, 90);
}

std::string sha256_normalized_markdown_body(std::string_view markdown) {
  const project::FrontmatterView fm = project::parse_frontmatter_view(markdown);
  std::string normalized;
  normalized.reserve(fm.body.size());
  // CRLF and a lone CR both become LF, so "a\r\nb\rc" hashes the same as "a\nb\nc". Changing line
  // endings or frontmatter therefore does not make a chapter look edited. The chapter_hash_scope
  // value in the note names this rule, and hashes already stored depend on it.
  for (std::size_t i = 0; i < fm.body.size(); ++i) {
    const char c = fm.body[i];
    if (c == '\r') {
      if (i + 1 < fm.body.size() && fm.body[i + 1] == '\n') ++i;
      normalized.push_back('\n');
    } else {
      normalized.push_back(c);
    }
  }
  return project::hex_sha256(normalized);
}

Status append_captured_ai_note_to_chapter_notes_index(const fs::path& file, std::string_view title,
                                                      std::string_view note_link_path,
                                                      std::string_view board_member_name,
                                                      std::string_view captured_at) {
  VOZ_TRY(existing, read_index_text(file));
  std::string text = existing.value_or("");
  // A path that already occurs in the text counts as indexed, so repeating the call adds no second
  // line. An empty path is ignored as well.
  if (note_link_path.empty() || text.find(note_link_path) != std::string::npos) return ok_status();
  if (!text.empty() && text.back() != '\n') text += '\n';
  // The heading is searched for with a newline before it, and it is written with one even into an
  // empty file, so the next call finds it. The new entry goes to the end of the file, wherever the
  // heading stands.
  if (text.find("\n" + std::string(kIndexHeading)) == std::string::npos) {
    text += '\n';
    text += kIndexHeading;
    text += '\n';
  }
  std::string escaped;
  // Brackets would end the link text early, so "Act [2]" is written as "Act \[2\]".
  for (char c : title) {
    if (c == '[' || c == ']') escaped += '\\';
    escaped += c;
  }
  // The two spaces before the line feed are a Markdown hard break and keep the "From" line apart
  // from the link.
  text += "\n- [" + escaped + "](" + std::string(note_link_path) + ")  \n  From: " + std::string(board_member_name) +
          ". Captured: " + std::string(captured_at) + ".\n";
  return core::write_file_atomic(file, text);
}

Result<records::CreateCapturedAIChapterNoteResult> create_captured_ai_chapter_note(
    const records::CreateCapturedAIChapterNoteRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  std::optional<std::string> requested_chapter;
  // A blank chapter path means the same as none and leads to a book capture. The path is checked
  // before the lock is taken, so a wrong one is refused without waiting.
  if (request.chapterPath && !txt::trim(*request.chapterPath).empty()) {
    std::string text = project::relative_path_text(txt::trim(*request.chapterPath));
    VOZ_CHECK(project::safe_relative_path(text, "Chapter path"));
    if (!project::is_manuscript_path(text) || project::is_beat_sheet_path(text) || project::is_chapter_notes_path(text))
      return err("Captured AI notes must be linked to a manuscript chapter.");
    requested_chapter = std::move(text);
  }
  // Taken before the chapter is read and kept while the note, links, index and manifest are
  // written, so they all belong to one locked operation.
  VOZ_TRY(lock, project::lock_project(root));

  std::optional<std::string> chapter;
  std::string chapter_title;
  std::string fingerprint;
  if (requested_chapter) {
    const std::string& text = *requested_chapter;
    VOZ_TRY(chapter_file, project::project_file_path(root, text, "Chapter path"));
    auto chapter_text = project::read_utf8_text_file(chapter_file);
    if (!chapter_text) return err("Could not read linked chapter: " + chapter_text.error());
    // The fingerprint is that of the chapter at capture time;
    // compare_captured_ai_chapter_note_hash later sets it against the current text.
    fingerprint = sha256_normalized_markdown_body(*chapter_text);
    chapter_title = project::title_from_markdown(text, *chapter_text).value_or("");
    chapter = text;
  }

  fs::path folder;
  fs::path index_file;
  if (chapter) {
    const std::string notes_rel = project::chapter_notes_path_for_manuscript_unit(*chapter);
    VOZ_TRY(notes_file, project::project_file_path(root, notes_rel, "Chapter notes path"));
    if (!exists_followed(notes_file) && !project::entry_exists(notes_file)) {
      VOZ_CHECK(project::create_dir_all(notes_file.parent_path()));
      Status written = project::write_new_file(notes_file, project::starter_chapter_notes_markdown(*chapter));
      // A failed write is accepted when the file exists by now, as something else has created it.
      // Only a file written here is added to the manifest.
      if (!written && !project::entry_exists(notes_file)) return err(written.error());
      if (written) VOZ_CHECK(project::add_markdown_file_to_manifest_if_present(root, notes_rel));
    }
    // A notes file that cannot be read stops the capture before anything is written.
    VOZ_CHECK(read_index_text(notes_file));
    // Captures of a chapter go into a folder named after its notes file without the extension, so
    // notes/ch1.md gives notes/ch1.
    folder = fs::path(notes_file).replace_extension();
    index_file = notes_file;
  } else {
    const std::string notes_folder = project::section_primary_folder_for_project(root, "Notes").value_or("notes");
    VOZ_TRY(joined, project::project_file_path(root, notes_folder, "Note folder"));
    folder = std::move(joined);
  }
  VOZ_CHECK(project::create_dir_all(folder));

  const std::string title = normalize_captured_ai_note_title(request.title);
  const std::string captured_at = core::created_at_iso_like();
  // Locate markers are taken out of the answer: the cleaned text becomes the note body, and the
  // markers are turned into source links further down.
  const CleanLocateMarkersResult cleaned = clean_locate_markers(request.assistantContent);
  const std::string note_text =
      captured_note_markdown(request, title, chapter, chapter_title, fingerprint, captured_at, txt::trim(cleaned.text));
  const std::string file_name = project::safe_kebab_markdown_file_name(title);
  fs::path note_file;
  // The text is built once before the loop, so each try writes the same id and time. Another try
  // follows only when the name turns out to be taken; other write errors return at once, and after
  // 101 tries the loop gives up.
  for (int attempt = 0;; ++attempt) {
    note_file = project::unique_markdown_file_path(folder, file_name);
    Status written = project::write_new_file(note_file, note_text);
    if (written) break;
    // Another note took the name in between: take the next free one.
    if (!project::entry_exists(note_file) || attempt >= 100) return err(written.error());
  }

  // From here on the note is on disk, so errors have to go through undo.fail. A plain VOZ_TRY
  // would return and leave the note behind.
  CaptureUndo undo;
  undo.root = root;
  undo.note = note_file;
  undo.note_rel = project::path_text(note_file.lexically_relative(root));
  const std::string& note_rel = undo.note_rel;

  if (chapter) {
    // Anchors are counted in UTF-16 units, but markdown_body_start_byte returns bytes, so the
    // frontmatter is measured again in units. An "é" in the title is two bytes but one unit. With
    // 400 units of frontmatter, an anchor of 25 becomes 425.
    const auto shift = static_cast<std::int64_t>(
        txt::utf16_length(std::string_view(note_text).substr(0, markdown_body_start_byte(note_text))));
    std::vector<ParsedLocateMarker> markers = cleaned.markers;
    for (auto& m : markers) m.note_anchor_offset += shift;
    if (!markers.empty()) {
      auto planned = plan_note_source_links(root, note_rel, *chapter, markers, "captured");
      if (!planned) return err(undo.fail(planned.error()));
      auto db = open_affordance_database(root);
      if (!db) return err(undo.fail(db.error()));
      // The rows are stored in one transaction, and their ids are kept only after it succeeds.
      // When it fails there are no rows to take back.
      auto ids = core::in_transaction(*db, [&] { return store_note_source_links(*db, *planned); });
      if (!ids) return err(undo.fail(ids.error()));
      undo.link_ids = std::move(ids).value();
    }
    auto guarded = project::project_file_path(root, project::chapter_notes_path_for_manuscript_unit(*chapter),
                                              "Chapter notes path");
    if (!guarded) return err(undo.fail(guarded.error()));
    // Read again right before the append, so undoing restores exactly the text that the append
    // started from, not that of the earlier check.
    auto before = read_index_text(*guarded);
    if (!before) return err(undo.fail(before.error()));
    undo.index_file = *guarded;
    undo.index_before = *before;
    Status appended =
        append_captured_ai_note_to_chapter_notes_index(*guarded, title, note_rel, request.boardMemberName, captured_at);
    // Set before the result is looked at, so that a failed append also has the index put back.
    undo.index_touched = true;
    if (!appended) return err(undo.fail(appended.error()));
  }

  // The manifest comes last, so CaptureUndo never has to take an entry out of it.
  if (Status registered = project::add_markdown_file_to_manifest_if_present(root, note_rel); !registered)
    return err(undo.fail(registered.error()));

  records::CreateCapturedAIChapterNoteResult result;
  result.entry.title = title;
  result.entry.relativePath = note_rel;
  result.entry.kind = "note";
  result.entry.depth = project::tree_depth(note_file, root);
  result.entry.isDocument = true;
  result.entry.shortDescription = "Captured from " + request.boardMemberName;
  result.entry.linkedChapter = chapter;
  result.entry.boardMemberId = request.boardMemberId;
  result.entry.boardMemberName = request.boardMemberName;
  // Without a chapter the fingerprint is empty, so the field is left unset instead of holding an
  // empty hash.
  if (chapter) result.chapterBodySha256 = fingerprint;
  return result;
}

Result<records::CompareCapturedAIChapterNoteHashResult> compare_captured_ai_chapter_note_hash(
    const records::CompareCapturedAIChapterNoteHashRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  VOZ_TRY(note_file, project::project_file_path(root, request.notePath, "Note path"));
  auto note = project::read_utf8_text_file(note_file);
  if (!note) return err("Could not read captured note: " + note.error());
  const project::FrontmatterView fm = project::parse_frontmatter_view(*note);
  records::CompareCapturedAIChapterNoteHashResult result;
  // A note of another kind is no error: the default result is returned without reading a chapter.
  if (!is_captured_editorial_board_note_frontmatter(fm.entries)) return result;
  result.isCapturedAiNote = true;
  const auto linked = project::frontmatter_value(fm.entries, "linked_chapter");
  // A book capture may have no linked chapter. It is reported as captured, with no hashes and no
  // verdict.
  if (!filled(linked)) return result;
  VOZ_TRY(chapter_file, project::project_file_path(root, *linked, "Linked chapter path"));
  auto chapter = project::read_utf8_text_file(chapter_file);
  if (!chapter) return err("Could not read linked chapter: " + chapter.error());
  result.linkedChapter = linked;
  result.currentHash = sha256_normalized_markdown_body(*chapter);
  result.storedHash = project::frontmatter_value(fm.entries, "chapter_body_sha256");
  // A note without a stored hash counts as changed.
  result.unchanged = result.storedHash && *result.storedHash == *result.currentHash;
  result.message = *result.unchanged ? "Linked chapter unchanged since this note was captured."
                                     : "Linked chapter has changed since this note was captured.";
  return result;
}

Result<records::MarkdownDocument> update_captured_ai_note_title(
    const records::UpdateCapturedAINoteTitleRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  const std::string rel = project::relative_path_text(request.notePath);
  VOZ_CHECK(project::safe_relative_path(rel, "Note path"));
  if (!project::is_markdown(rel)) return err("Not a Markdown note: " + request.notePath);
  // The lock comes before the read, so the text that is checked, retitled and written back is the
  // same one.
  VOZ_TRY(lock, project::lock_project(root));
  VOZ_TRY(note_file, project::project_file_path(root, rel, "Note path"));
  auto note = project::read_utf8_text_file(note_file);
  if (!note) return err("Could not read captured note: " + note.error());
  // The kind is decided from the frontmatter alone, not from the folder the note lies in.
  if (!is_captured_editorial_board_note_frontmatter(project::parse_frontmatter_view(*note).entries))
    return err("Only captured Editorial Board notes can be retitled here.");
  const std::string title = normalize_captured_ai_note_title(request.title);
  // Only the text of the note changes. Its file name stays, so source links keyed by the note's
  // path still match.
  VOZ_CHECK(core::write_file_atomic(note_file, project::markdown_with_title(*note, title)));
  // The document is read back from disk, so the caller gets what was really saved.
  return project::read_markdown_document(project::path_text(root), rel);
}

}  // namespace voz::notes
