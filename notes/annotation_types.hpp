// The vocabulary of prose annotation marks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/results/preferences.hpp"

namespace voz::notes {

// Trimmed, leading "@" removed, ASCII lower-cased, only [a-z0-9_-] kept.
std::string normalize_annotation_code(std::string_view code);
// An ASCII letter first, then letters, digits, "-" or "_"; 2 to 24 characters.
bool is_valid_annotation_code(std::string_view code);
// The built-in meaning, or the code's pieces capitalised ("plot-hole" -> "Plot Hole").
std::string default_annotation_label_for_mark(std::string_view code);
// Cleans a user's list; never empty (falls back to the 24 built-in kinds).
std::vector<records::ProseAnnotationType> normalize_prose_annotation_types(
    const std::vector<records::ProseAnnotationType>& types);

// Removes Unicode White_Space at both ends.
std::string trim_unicode(std::string_view text);

}  // namespace voz::notes
