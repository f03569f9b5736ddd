// Offsets exchanged with the editor count UTF-16 code units; the back end works on UTF-8
// bytes. These helpers convert between the two and take the context around a passage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace voz::notes {

// The byte position of a UTF-16 offset into valid UTF-8 text; none when the offset is
// negative, beyond the text or between the two units of a surrogate pair.
std::optional<std::size_t> byte_of_utf16_offset(std::string_view text, std::int64_t offset);
// The number of UTF-16 code units of the text before `byte`.
std::int64_t utf16_offset_of_byte(std::string_view text, std::size_t byte);

// The last / first `count` Unicode scalar values before / after `byte` (fewer near the ends).
std::string_view chars_before(std::string_view text, std::size_t byte, std::size_t count);
std::string_view chars_after(std::string_view text, std::size_t byte, std::size_t count);

// How much context is kept and compared around a passage.
inline constexpr std::size_t kContextChars = 80;

// The passage [start, end) agrees with its remembered context: a non-empty prefix ends the
// 80 characters before it, or a non-empty suffix begins the 80 characters after it.
bool context_agrees(std::string_view text, std::size_t start, std::size_t end, std::string_view prefix,
                    std::string_view suffix);

}  // namespace voz::notes
