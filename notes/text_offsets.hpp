// Offsets exchanged with the editor count UTF-16 code units; the back end works on UTF-8
// bytes. These helpers convert between the two and take the context around a passage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace voz::notes {

// Converts offsets into one text, built in one pass; each look-up then costs a binary search
// or an array read instead of a walk from the start.
class Utf16Index {
 public:
  explicit Utf16Index(std::string_view text);
  // The byte position of a UTF-16 offset; none when the offset is negative, beyond the text or
  // between the two units of a surrogate pair.
  std::optional<std::size_t> byte_of(std::int64_t offset) const;
  // The number of UTF-16 code units before `byte` (a character boundary).
  std::int64_t offset_of(std::size_t byte) const;

 private:
  // UTF-16 units before each byte position (the bytes of one character share its count), and
  // one more entry for the end of the text.
  std::vector<std::uint32_t> units_;
};

// The last / first `count` Unicode scalar values before / after `byte` (fewer near the ends).
std::string_view chars_before(std::string_view text, std::size_t byte, std::size_t count);
std::string_view chars_after(std::string_view text, std::size_t byte, std::size_t count);

// Where `needle` occurs in `text`, left to right, each search resuming at the end of the
// previous match (so occurrences never overlap); nothing for an empty needle.
std::vector<std::size_t> occurrences(std::string_view text, std::string_view needle);

// How much context is kept and compared around a passage.
inline constexpr std::size_t kContextChars = 80;

// The passage [start, end) agrees with its remembered context: a non-empty prefix ends the
// 80 characters before it, or a non-empty suffix begins the 80 characters after it.
bool context_agrees(std::string_view text, std::size_t start, std::size_t end, std::string_view prefix,
                    std::string_view suffix);

}  // namespace voz::notes
