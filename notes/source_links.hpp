// Locate markers ("[[locate: phrase]]", "[[locate-inferred: phrase]]") inside note texts and
// the note source links they become: rows that tie a place in a note to a passage of a
// manuscript file.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/requests/notes.hpp"
#include "records/result.hpp"
#include "records/results/notes.hpp"

namespace voz::notes {

// One marker taken out of a text; the anchor counts UTF-16 code units of the cleaned text
// before the marker's place.
struct ParsedLocateMarker {
  std::string phrase;  // trimmed, never empty
  std::string source;  // "explicit" or "inferred"
  std::int64_t note_anchor_offset = 0;
  bool operator==(const ParsedLocateMarker&) const = default;
};

struct CleanLocateMarkersResult {
  std::string text;
  std::vector<ParsedLocateMarker> markers;
};

// The text without its markers, and the markers in the order they stood. Empty and unclosed
// markers stay in the text as written.
CleanLocateMarkersResult clean_locate_markers(std::string_view text);

struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// Where the trimmed phrase occurs in the text, left to right without overlaps: the exact
// occurrences, or when there are none the case-insensitive ones. Case-insensitive matches are
// mapped back to the original text character by character, so they cover exactly the
// characters that matched even where lower-casing changes a character's length.
std::vector<ByteRange> phrase_byte_ranges(std::string_view text, std::string_view phrase);

// Link rows made from one note's markers, not yet stored.
struct PlannedNoteSourceLinks {
  std::vector<records::NoteSourceLink> links;
  std::vector<std::string> migration_keys;
};

// Guards both paths ("Note path", "Target path"), reads the target file and places every
// marker's phrase in it (the first occurrence; offsets 0 and "unresolved" when absent).
Result<PlannedNoteSourceLinks> plan_note_source_links(const std::filesystem::path& book_root,
                                                      std::string_view note_path, std::string_view target_path,
                                                      const std::vector<ParsedLocateMarker>& markers,
                                                      std::string_view origin);
// Inserts the planned rows on an open connection (inside the caller's transaction); a row whose
// migration key is already stored is skipped. Answers the ids of the rows actually inserted.
std::vector<std::string> store_note_source_links(SQLite::Database& db, const PlannedNoteSourceLinks& planned);

// Plans and stores one note's links in one transaction: all of them or none. Answers the
// number inserted; an empty marker list answers 0 without touching anything.
Result<std::uint64_t> insert_note_source_links(const std::filesystem::path& book_root, std::string_view note_path,
                                               std::string_view target_path,
                                               const std::vector<ParsedLocateMarker>& markers, std::string_view origin);

// Reads one row of note_source_links in column order.
records::NoteSourceLink row_to_note_source_link(SQLite::Statement& q);
inline constexpr const char* kNoteSourceLinkColumns =
    "id, note_path, note_anchor_offset, target_path, target_start_offset, target_end_offset, "
    "target_selected_text, target_prefix_text, target_suffix_text, label, status, source, created_at, updated_at";

Result<std::vector<records::NoteSourceLink>> list_note_source_links(const records::ListNoteSourceLinksRequest& request);

}  // namespace voz::notes
