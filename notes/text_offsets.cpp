#include "notes/text_offsets.hpp"

#include <algorithm>

#include "project/text_util.hpp"

namespace voz::notes {

namespace {
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::optional<std::size_t> byte_of_utf16_offset(std::string_view text, std::int64_t offset) {
  if (offset < 0) return std::nullopt;
  std::int64_t units = 0;
  std::size_t i = 0;
  while (units < offset) {
    if (i >= text.size()) return std::nullopt;
    const char32_t cp = project::txt::next_code_point(text, i);
    units += cp >= 0x10000 ? 2 : 1;
  }
  if (units != offset) return std::nullopt;  // inside a surrogate pair
  return i;
}

std::int64_t utf16_offset_of_byte(std::string_view text, std::size_t byte) {
  return static_cast<std::int64_t>(project::txt::utf16_length(text.substr(0, std::min(byte, text.size()))));
}

std::string_view chars_before(std::string_view text, std::size_t byte, std::size_t count) {
  std::size_t start = std::min(byte, text.size());
  const std::size_t end = start;
  for (std::size_t n = 0; n < count && start > 0; ++n) {
    --start;
    while (start > 0 && is_continuation(text[start])) --start;
  }
  return text.substr(start, end - start);
}

std::string_view chars_after(std::string_view text, std::size_t byte, std::size_t count) {
  const std::size_t start = std::min(byte, text.size());
  std::size_t end = start;
  for (std::size_t n = 0; n < count && end < text.size(); ++n) {
    ++end;
    while (end < text.size() && is_continuation(text[end])) ++end;
  }
  return text.substr(start, end - start);
}

bool context_agrees(std::string_view text, std::size_t start, std::size_t end, std::string_view prefix,
                    std::string_view suffix) {
  if (!prefix.empty() && project::txt::ends_with(chars_before(text, start, kContextChars), prefix)) return true;
  if (!suffix.empty() && project::txt::starts_with(chars_after(text, end, kContextChars), suffix)) return true;
  return false;
}

}  // namespace voz::notes
