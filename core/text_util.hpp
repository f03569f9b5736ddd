// UTF-8 decoding and checks, Unicode white space, letters and case mappings (from ICU), and
// small ASCII helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace voz::core::txt {

bool is_valid_utf8(std::string_view s);
// Length of the run of ASCII bytes the text starts with.
std::size_t ascii_prefix_length(std::string_view s);
// Invalid sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);
// The text of a failed UTF-8 decode of a file's content.
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";

// Decodes the code point at `i` and advances `i`; an invalid sequence gives U+FFFD and
// advances by one byte.
char32_t next_code_point(std::string_view s, std::size_t& i);

bool is_white_space(char32_t cp);   // Unicode White_Space
bool is_alphanumeric(char32_t cp);  // Alphabetic, or a numeric category (Nd, Nl, No)

// Unicode white space trimmed from both ends / the start / the end.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// The full upper-case / lower-case mapping of one code point (may be several characters).
std::string upper_full(char32_t cp);
std::string lower_full(char32_t cp);
// The whole text in full lower case.
std::string lower_full(std::string_view s);

std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

// An optional "+"/"-" followed by one or more ASCII digits and nothing else, in range.
bool parse_i64(std::string_view s, std::int64_t& out);

// The first character of the full lower-case mapping.
char32_t lower_first(char32_t cp);
// Number of UTF-16 code units the text takes.
std::uint64_t utf16_length(std::string_view s);
bool ascii_iends_with(std::string_view s, std::string_view suffix);
// One or more ASCII digits (no sign); false on anything else or overflow.
bool parse_u64_digits(std::string_view s, std::uint64_t& out);
// Arithmetic that saturates at the signed 64-bit limits.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_mul(std::int64_t a, std::int64_t b);

}  // namespace voz::core::txt

namespace voz {
// Every layer above core writes these helpers as txt::trim, txt::lower_full, ...
namespace txt = core::txt;
}  // namespace voz
