/*
 * Finds the passages that note source links point to, and turns locate markers written in notes
 * into link rows. Resolving reads a link row, searches the manuscript as it is now, and writes the
 * new offsets or an unresolved status back to the row. Migrating runs under the project lock: it
 * collects the notes with usable markers, takes one snapshot of them all, then handles them one by
 * one. For each note the rows and the rewritten file must succeed or fail as one, which ties the
 * file write to the database transaction. Offsets in rows count UTF-16 units, while searching
 * works in bytes, so a Utf16Index converts between them.
 */
#include "notes/link_migration.hpp"

#include "core/clock.hpp"
#include "core/files.hpp"
#include "core/sqlite.hpp"
#include "notes/annotation_db.hpp"
#include "notes/source_links.hpp"
#include "notes/text_offsets.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/paths.hpp"
#include "project/repair_backups.hpp"
#include "core/text_util.hpp"
#include "project/lock.hpp"

namespace voz::notes {

namespace fs = std::filesystem;
using records::NoteSourceLink;

namespace {

constexpr std::string_view kNotFound = "Vozododer could not confidently find this passage in the linked manuscript.";
constexpr std::string_view kMigrationReason = "Migrate note location markers into Vozododer affordances";

// Where the link's passage stands now in `text`, if anywhere.
std::optional<ByteRange> locate_link_passage(std::string_view text, const Utf16Index& index,
                                             const NoteSourceLink& link) {
  // The stored place is tried first and accepted only if the text there is exactly the selected
  // text. Say "river" was linked at 10 to 15 in plain ASCII and four characters were added before
  // it: that range no longer reads "river", so the phrase search below finds it at 14 to 19.
  const auto start = index.byte_of(link.targetStartOffset);
  const auto end = index.byte_of(link.targetEndOffset);
  // An offset that has no byte position gives an empty optional, and the order test keeps the
  // length from wrapping below zero.
  if (start && end && *start <= *end && text.substr(*start, *end - *start) == link.targetSelectedText)
    return ByteRange{*start, *end};
  const std::vector<ByteRange> ranges = phrase_byte_ranges(text, link.targetSelectedText);
  if (ranges.empty()) return std::nullopt;
  // Repeated phrases are told apart by the text stored from around the passage; the first
  // occurrence that agrees wins.
  for (const ByteRange& r : ranges)
    if (context_agrees(text, r.start, r.end, link.targetPrefixText, link.targetSuffixText)) return r;
  // When no surroundings agree, the first occurrence still counts as found.
  return ranges.front();
}

// A cheap text search that spares most notes the frontmatter parse. Both openings are needed, as
// neither contains the other.
bool holds_marker(std::string_view text) {
  return text.find("[[locate:") != std::string_view::npos || text.find("[[locate-inferred:") != std::string_view::npos;
}

struct Candidate {
  std::string path;
  // Compared with the file just before its rewrite, and written back if the commit fails after it.
  std::string original;  // the note as read
  CleanLocateMarkersResult cleaned;
  std::string linked_chapter;
};

// A note of type "note" with a linked chapter, whose markers come out: the candidate.
enum class Classified { Candidate, Skipped, Ignored };
// Skipped notes are reported to the caller, while Ignored ones, where cleaning yields no markers,
// are passed over silently. The candidate is left unfilled when the answer is Skipped.
Classified classify(std::string_view path, std::string_view text, Candidate& out) {
  const project::Frontmatter fm = project::parse_frontmatter(text);
  const auto type = project::frontmatter_value(fm.entries, "type");
  const auto chapter = project::frontmatter_value(fm.entries, "linked_chapter");
  if (type != "note" || !chapter || txt::trim(*chapter).empty()) return Classified::Skipped;
  out.path = std::string(path);
  out.original = std::string(text);
  out.cleaned = clean_locate_markers(text);
  out.linked_chapter = *chapter;
  return out.cleaned.markers.empty() ? Classified::Ignored : Classified::Candidate;
}

}  // namespace

Result<records::ResolveNoteSourceLinkResult> resolve_note_source_link(
    const records::ResolveNoteSourceLinkRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  NoteSourceLink link;
  {
    // The block ends the first connection's life before the manuscript is read; a second one is
    // opened for the update.
    VOZ_TRY(db, open_affordance_database(root));
    VOZ_TRY(row, core::sqlite_try([&]() -> std::optional<NoteSourceLink> {
              SQLite::Statement q(
                  db, std::string("SELECT ") + kNoteSourceLinkColumns + " FROM note_source_links WHERE id = ?1");
              q.bind(1, request.linkId);
              if (!q.executeStep()) return std::nullopt;
              return row_to_note_source_link(q);
            }));
    if (!row) return err("Source link not found.");
    link = std::move(*row);
  }
  VOZ_TRY(file, project::project_file_path(root, link.targetPath, "Target path"));
  auto text = project::read_utf8_text_file(file);
  // An unreadable manuscript is an error and leaves the row as it was; only a completed search can
  // mark a link unresolved.
  if (!text) return err("Could not read linked manuscript: " + text.error());
  const Utf16Index index(*text);
  const std::optional<ByteRange> found = locate_link_passage(*text, index, link);

  VOZ_TRY(db, open_affordance_database(root));
  const std::string now = core::created_at_iso_like();
  records::ResolveNoteSourceLinkResult result;
  if (found) {
    link.status = "active";
    // Byte positions go back to UTF-16 units before they are stored. After a single "é", two bytes
    // but one unit, byte 12 becomes offset 11.
    link.targetStartOffset = index.offset_of(found->start);
    link.targetEndOffset = index.offset_of(found->end);
    VOZ_CHECK(core::sqlite_try([&] {
      SQLite::Statement q(db,
                          "UPDATE note_source_links SET status = ?1, target_start_offset = ?2, "
                          "target_end_offset = ?3, updated_at = ?4 WHERE id = ?5");
      q.bind(1, link.status);
      q.bind(2, static_cast<std::int64_t>(link.targetStartOffset));
      q.bind(3, static_cast<std::int64_t>(link.targetEndOffset));
      q.bind(4, now);
      q.bind(5, link.id);
      q.exec();
    }));
    result.startOffset = link.targetStartOffset;
    result.endOffset = link.targetEndOffset;
  } else {
    // The old offsets stay in the row, so a later call can still succeed if the passage returns.
    // The call itself succeeds, with resolved false and a message.
    link.status = "unresolved";
    VOZ_CHECK(core::sqlite_try([&] {
      SQLite::Statement q(db, "UPDATE note_source_links SET status = ?1, updated_at = ?2 WHERE id = ?3");
      q.bind(1, link.status);
      q.bind(2, now);
      q.bind(3, link.id);
      q.exec();
    }));
    result.message = std::string(kNotFound);
  }
  link.updatedAt = now;
  result.resolved = found.has_value();
  result.targetPath = link.targetPath;
  result.link = std::move(link);
  return result;
}

Result<records::MigrateNoteSourceLinksResult> migrate_note_source_links(
    const records::MigrateNoteSourceLinksRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  // Held until the function returns, so the walk, the snapshot and the rewrites all happen under
  // one lock.
  VOZ_TRY(lock, project::lock_project(root));
  { VOZ_CHECK(open_affordance_database(root)); }
  VOZ_TRY(files, project::find_markdown_files(root));

  records::MigrateNoteSourceLinksResult result;
  std::vector<Candidate> candidates;
  for (const auto& f : files) {
    if (!holds_marker(f.content)) continue;
    Candidate c;
    switch (classify(f.relative_path, f.content, c)) {
      case Classified::Candidate:
        candidates.push_back(std::move(c));
        break;
      case Classified::Skipped:
        result.skippedMarkers.push_back(f.relative_path);
        break;
      case Classified::Ignored:
        break;
    }
  }
  // Leaving here avoids a snapshot when there is nothing to rewrite; skipped notes are still
  // reported.
  if (candidates.empty()) return result;

  std::vector<std::string> paths;
  for (const auto& c : candidates) paths.push_back(c.path);
  // The snapshot has to exist before the first rewrite, and a failure to take it ends the
  // migration with no note changed.
  VOZ_TRY(snapshot, project::backup_project_files(root, paths, kMigrationReason));
  result.snapshot = std::move(snapshot);

  VOZ_TRY(db, open_affordance_database(root));
  // Each note has its own transaction. If the third one fails, the call returns an error but the
  // first two stay migrated.
  for (Candidate& c : candidates) {
    VOZ_TRY(note_file, project::project_file_path(root, c.path, "Note path"));
    // Another program may have edited the note since the walk: work from its text as it is now.
    // A note that can no longer be read keeps its markers and is reported with the skipped ones.
    auto current = project::read_utf8_text_file(note_file);
    if (!current) {
      result.skippedMarkers.push_back(c.path);
      continue;
    }
    if (*current != c.original) {
      Candidate fresh;
      // A note whose edited text no longer qualifies is left alone and is not added to the skipped
      // list.
      if (classify(c.path, *current, fresh) != Classified::Candidate) continue;
      c = std::move(fresh);
    }
    VOZ_TRY(planned, plan_note_source_links(root, c.path, c.linked_chapter, c.cleaned.markers, "legacy"));
    // The note's links and its rewrite land together: the rows are committed only once the
    // note no longer holds the markers, so a failure leaves neither and a later run redoes both.
    bool rewritten = false;
    auto inserted = core::in_transaction(db, [&]() -> Result<std::size_t> {
      const std::vector<std::string> ids = store_note_source_links(db, planned);
      // Storing comes before the file write, so a note that yields no new rows is never rewritten.
      if (ids.empty()) return std::size_t{0};
      VOZ_CHECK(core::write_file_atomic(note_file, c.cleaned.text));
      // Set only after the write succeeded, so the failure path restores the note only if its text
      // was replaced.
      rewritten = true;
      return ids.size();
    });
    if (!inserted) {
      // The commit failed after the rewrite: the markers go back, as the rows did not land.
      if (rewritten && !core::write_file_atomic(note_file, c.original))
        return err(inserted.error() + " The note " + c.path +
                   " was left without its markers; its earlier text is in the safety snapshot " +
                   result.snapshot->snapshotPath + ".");
      return err(inserted.error());
    }
    if (*inserted == 0) continue;  // every link already stored: the note keeps its markers
    result.modifiedFiles.push_back(c.path);
    // Counts the stored links, not the notes: two notes with three and one new links add up to 4.
    result.migratedCount += *inserted;
  }
  return result;
}

}  // namespace voz::notes
