/*
 * Turns locate markers in note texts into database rows that point at manuscript passages.
 * clean_locate_markers takes the markers out and records where they stood, plan_note_source_links
 * finds each phrase in the target file, and store_note_source_links inserts the results.
 * insert_note_source_links runs planning and storing in that order, so the files are dealt with
 * before a connection is opened. Positions are searched for in bytes but kept as UTF-16 offsets,
 * and a key built from the marker's own data stops the same link from being stored twice.
 */
#include "notes/source_links.hpp"

#include "core/clock.hpp"
#include "core/sqlite.hpp"
#include "notes/annotation_db.hpp"
#include "notes/text_offsets.hpp"
#include "project/book_files.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::notes {

namespace fs = std::filesystem;
using records::NoteSourceLink;

namespace {

// The two openings differ right after "locate", a colon against a dash, so a search for one cannot
// stop at the other.
constexpr std::string_view kExplicitToken = "[[locate:";
constexpr std::string_view kInferredToken = "[[locate-inferred:";
// Marks a byte of the lowered text at which no original character begins.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Ranges are half-open: end is the byte after the match.
std::vector<ByteRange> find_all(std::string_view text, std::string_view needle) {
  std::vector<ByteRange> out;
  for (std::size_t at : occurrences(text, needle)) out.push_back({at, at + needle.size()});
  return out;
}

// Text and phrase must both be lowered through this function, or equal characters could come out
// as different bytes and no longer match.
void append_lower(std::string& out, char32_t cp, std::string_view original) {
  if (cp < 0x80) {
    char c = static_cast<char>(cp);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    out.push_back(c);
  } else if (cp == 0xFFFD) {
    out += original;  // an undecodable byte stays itself
  } else {
    out += txt::lower_full(cp);
  }
}

}  // namespace

CleanLocateMarkersResult clean_locate_markers(std::string_view text) {
  CleanLocateMarkersResult r;
  // Grows with the output, not the input, because text reaches r.text through append. "Hi
  // [[locate: the door]]!" becomes "Hi !" with the phrase "the door" at offset 3.
  std::int64_t units = 0;
  auto append = [&](std::string_view s) {
    r.text += s;
    units += static_cast<std::int64_t>(txt::utf16_length(s));
  };
  std::size_t cursor = 0;
  while (true) {
    const std::size_t e = text.find(kExplicitToken, cursor);
    const std::size_t i = text.find(kInferredToken, cursor);
    if (e == std::string_view::npos && i == std::string_view::npos) {
      append(text.substr(cursor));
      break;
    }
    // A token that was not found has position npos, the largest value, so the comparison also
    // holds when just one of the two is present.
    const bool inferred = i < e;
    const std::size_t open = inferred ? i : e;
    const std::size_t phrase_start = open + (inferred ? kInferredToken.size() : kExplicitToken.size());
    append(text.substr(cursor, open - cursor));
    const std::size_t close = text.find("]]", phrase_start);
    // Without a closing "]]" from here on, no later marker can be complete either, so the rest is
    // copied as it stands and the scan ends.
    if (close == std::string_view::npos) {
      append(text.substr(open));
      break;
    }
    const std::string_view phrase = txt::trim(text.substr(phrase_start, close - phrase_start));
    // An empty marker goes back through append, brackets included, so its characters count towards
    // the offsets of the markers after it.
    if (phrase.empty())
      append(text.substr(open, close + 2 - open));
    else
      r.markers.push_back({std::string(phrase), inferred ? "inferred" : "explicit", units});
    cursor = close + 2;
    if (cursor >= text.size()) break;
  }
  return r;
}

std::vector<ByteRange> phrase_byte_ranges(std::string_view text, std::string_view phrase) {
  phrase = txt::trim(phrase);
  if (phrase.empty()) return {};
  // One exact hit is enough to leave out the case-insensitive search: for "Rose" in "rose Rose"
  // the answer is the second word alone.
  std::vector<ByteRange> exact = find_all(text, phrase);
  if (!exact.empty()) return exact;

  // Lower-case the text one character at a time, remembering for each lowered byte where its
  // character began in the original; bytes inside a character's lowering map to nothing.
  std::string lowered;
  // Has one entry for each lowered byte and one for the end. If a two-byte character lowers to
  // three bytes and an "x" follows, the entries are 0, kNone, kNone, 2 and finally 3, the length
  // of the original.
  std::vector<std::size_t> origin;
  lowered.reserve(text.size() + 16);
  origin.reserve(text.size() + 17);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t cp = txt::next_code_point(text, i);
    const std::size_t before = lowered.size();
    append_lower(lowered, cp, text.substr(start, i - start));
    for (std::size_t k = before; k < lowered.size(); ++k) origin.push_back(k == before ? start : kNone);
  }
  // A match that reaches the end of the lowered text has its end one past the last byte, and this
  // entry gives that end a place in the original.
  origin.push_back(text.size());
  std::string lowered_phrase;
  for (std::size_t i = 0; i < phrase.size();) {
    const std::size_t start = i;
    const char32_t cp = txt::next_code_point(phrase, i);
    append_lower(lowered_phrase, cp, phrase.substr(start, i - start));
  }
  std::vector<ByteRange> out;
  for (const ByteRange& m : find_all(lowered, lowered_phrase)) {
    // A match may start or stop inside the bytes that one character lowered to. Either end then
    // maps to kNone, and the match is dropped, as it has no exact range in the original.
    if (origin[m.start] == kNone || origin[m.end] == kNone) continue;  // not whole characters
    out.push_back({origin[m.start], origin[m.end]});
  }
  return out;
}

Result<PlannedNoteSourceLinks> plan_note_source_links(const fs::path& root, std::string_view note_path,
                                                      std::string_view target_path,
                                                      const std::vector<ParsedLocateMarker>& markers,
                                                      std::string_view origin) {
  PlannedNoteSourceLinks planned;
  // No markers means no work: neither path is checked and the target is not read.
  if (markers.empty()) return planned;
  VOZ_TRY(note, stored_relative_path(note_path, "Note path"));
  VOZ_TRY(target, stored_relative_path(target_path, "Target path"));
  VOZ_TRY(file, project::project_file_path(root, target_path, "Target path"));
  auto read = project::read_utf8_text_file(file);
  if (!read) return err("Could not read linked manuscript: " + read.error());
  const std::string& text = *read;
  // The index covers the whole file as read, so target offsets count from the start of the file,
  // frontmatter included, unlike prose annotation anchors, which count from the body.
  const Utf16Index index(text);
  const std::string now = core::created_at_iso_like();
  for (const auto& m : markers) {
    NoteSourceLink l;
    l.id = project::new_uuid_v4();
    l.notePath = note;
    l.noteAnchorOffset = m.note_anchor_offset;
    l.targetPath = target;
    l.targetSelectedText = m.phrase;
    const auto ranges = phrase_byte_ranges(text, m.phrase);
    if (!ranges.empty()) {
      const ByteRange& r = ranges.front();
      l.targetStartOffset = index.offset_of(r.start);
      l.targetEndOffset = index.offset_of(r.end);
      // The surrounding text is cut at the byte positions, up to kContextChars on either side, and
      // is shorter near the start or end of the file.
      l.targetPrefixText = std::string(chars_before(text, r.start, kContextChars));
      l.targetSuffixText = std::string(chars_after(text, r.end, kContextChars));
    }
    // A found phrase is never empty, so its end lies past its start. Without a match both offsets
    // keep their equal defaults, which gives unresolved.
    l.status = l.targetEndOffset > l.targetStartOffset ? "active" : "unresolved";
    l.source = m.source;
    l.createdAt = l.updatedAt = now;
    // Made from values that stay the same when the same note is processed again, so the fresh id
    // and the time are left out. Two markers of one kind with the same phrase and the same anchor,
    // such as two standing side by side, share a key, and the second is not stored. Keys and links
    // are pushed together, so equal indexes belong together.
    planned.migration_keys.push_back(std::string(origin) + ":" + note + ":" + std::to_string(m.note_anchor_offset) +
                                     ":" + target + ":" + project::content_hash(m.phrase) + ":" + m.source);
    planned.links.push_back(std::move(l));
  }
  return planned;
}

// Database failures leave here as exceptions, not as a Result, so the caller needs a wrapper such
// as in_transaction to catch them and roll back.
std::vector<std::string> store_note_source_links(SQLite::Database& db, const PlannedNoteSourceLinks& planned) {
  std::vector<std::string> inserted;
  if (planned.links.empty()) return inserted;
  SQLite::Statement q(db,
                      "INSERT OR IGNORE INTO note_source_links (id, note_path, note_anchor_offset, target_path, "
                      "target_start_offset, target_end_offset, target_selected_text, target_prefix_text, "
                      "target_suffix_text, label, status, source, migration_key, created_at, updated_at) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, '', ?10, ?11, ?12, ?13, ?13)");
  for (std::size_t i = 0; i < planned.links.size(); ++i) {
    const NoteSourceLink& l = planned.links[i];
    // A statement that has run must be reset before SQLite accepts new bindings. Old values
    // survive the reset, but each parameter is bound again below.
    q.reset();
    q.bind(1, l.id);
    q.bind(2, l.notePath);
    q.bind(3, static_cast<std::int64_t>(l.noteAnchorOffset));
    q.bind(4, l.targetPath);
    q.bind(5, static_cast<std::int64_t>(l.targetStartOffset));
    q.bind(6, static_cast<std::int64_t>(l.targetEndOffset));
    q.bind(7, l.targetSelectedText);
    q.bind(8, l.targetPrefixText);
    q.bind(9, l.targetSuffixText);
    q.bind(10, l.status);
    q.bind(11, l.source);
    q.bind(12, planned.migration_keys[i]);
    q.bind(13, l.createdAt);
    // An ignored row reports 0 changes, so its freshly made id, which is not in the table, stays
    // out of the answer.
    if (q.exec() > 0) inserted.push_back(l.id);
  }
  return inserted;
}

Result<std::uint64_t> insert_note_source_links(const fs::path& root, std::string_view note_path,
                                               std::string_view target_path,
                                               const std::vector<ParsedLocateMarker>& markers,
                                               std::string_view origin) {
  if (markers.empty()) return std::uint64_t{0};
  VOZ_TRY(planned, plan_note_source_links(root, note_path, target_path, markers, origin));
  VOZ_TRY(db, open_affordance_database(root));
  VOZ_TRY(ids, core::in_transaction(db, [&] { return store_note_source_links(db, planned); }));
  // Can be smaller than the number of markers, down to 0 when all the links were stored before.
  return static_cast<std::uint64_t>(ids.size());
}

// Expects a SELECT of kNoteSourceLinkColumns. The INSERT above has a different order, with
// migration_key before the times, so its positions do not apply here.
NoteSourceLink row_to_note_source_link(SQLite::Statement& q) {
  NoteSourceLink l;
  l.id = q.getColumn(0).getString();
  l.notePath = q.getColumn(1).getString();
  l.noteAnchorOffset = q.getColumn(2).getInt64();
  l.targetPath = q.getColumn(3).getString();
  l.targetStartOffset = q.getColumn(4).getInt64();
  l.targetEndOffset = q.getColumn(5).getInt64();
  l.targetSelectedText = q.getColumn(6).getString();
  l.targetPrefixText = q.getColumn(7).getString();
  l.targetSuffixText = q.getColumn(8).getString();
  l.label = q.getColumn(9).getString();
  l.status = q.getColumn(10).getString();
  l.source = q.getColumn(11).getString();
  l.createdAt = q.getColumn(12).getString();
  l.updatedAt = q.getColumn(13).getString();
  return l;
}

// Answers the links as stored: the target file is not opened, so offsets and status date from the
// time of planning. Links at the same anchor are ordered by their random ids, which is steady from
// call to call but says nothing about their order in the note.
Result<std::vector<NoteSourceLink>> list_note_source_links(const records::ListNoteSourceLinksRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  VOZ_TRY(note, stored_relative_path(request.notePath, "Note path"));
  VOZ_TRY(db, open_affordance_database(root));
  return core::sqlite_try([&] {
    SQLite::Statement q(db, std::string("SELECT ") + kNoteSourceLinkColumns +
                                " FROM note_source_links WHERE note_path = ?1 ORDER BY note_anchor_offset, id");
    q.bind(1, note);
    std::vector<NoteSourceLink> out;
    while (q.executeStep()) out.push_back(row_to_note_source_link(q));
    return out;
  });
}

}  // namespace voz::notes
