// Small Unicode text helpers shared by the manuscript and search code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace voz::project::mtext {

// Decodes the code point at `i` and advances `i`; an invalid sequence gives U+FFFD and
// advances by one byte.
char32_t next_code_point(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);

bool is_white_space(char32_t cp);       // Unicode White_Space
bool is_alphanumeric(char32_t cp);      // Alphabetic, or a numeric general category (Nd, Nl, No)
char32_t lower_first(char32_t cp);      // first character of the full lower-case mapping

// Unicode white space trimmed from both ends / from the start / from the end.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// The text in full Unicode lower case (context-sensitive, as for a whole text).
std::string to_lower_full(std::string_view s);

// Number of UTF-16 code units the text takes.
std::uint64_t utf16_length(std::string_view s);

bool starts_with(std::string_view s, std::string_view p);
bool ends_with(std::string_view s, std::string_view p);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_iends_with(std::string_view s, std::string_view suffix);
std::string ascii_lower(std::string_view s);

// Parses an optional "+"/"-" followed by one or more ASCII digits and nothing else.
bool parse_i64(std::string_view s, std::int64_t& out);
// Parses one or more ASCII digits (no sign); false on anything else or overflow.
bool parse_u64_digits(std::string_view s, std::uint64_t& out);

bool is_valid_utf8(std::string_view s);
// Reads a whole file that must be UTF-8 text; failures give the I/O error's text.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// Adds with saturation at the signed 64-bit limits.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_mul(std::int64_t a, std::int64_t b);

}  // namespace voz::project::mtext
