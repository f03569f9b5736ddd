/*
 * Converts between UTF-16 offsets and UTF-8 byte positions through a table of counts filled once
 * in the constructor. The free functions need no table: they cut text on character boundaries by
 * stepping over continuation bytes, and context_agrees compares remembered context with the pieces
 * they return.
 */
#include "notes/text_offsets.hpp"

#include <algorithm>

#include "core/text_util.hpp"

namespace voz::notes {

namespace {
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

Utf16Index::Utf16Index(std::string_view text) {
  units_.resize(text.size() + 1);
  std::uint32_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      units_[i++] = units++;
      continue;
    }
    const std::size_t start = i;
    const char32_t cp = txt::next_code_point(text, i);
    // For "a", "é" and one emoji above U+FFFF the table becomes 0, 1, 1, 2, 2, 2, 2, 4.
    for (std::size_t k = start; k < i; ++k) units_[k] = units;
    units += cp >= 0x10000 ? 2 : 1;
  }
  units_[text.size()] = units;
}

std::optional<std::size_t> Utf16Index::byte_of(std::int64_t offset) const {
  if (offset < 0 || offset > static_cast<std::int64_t>(units_.back())) return std::nullopt;
  // The first entry not below the offset is a character's first byte: in 0, 1, 1, 2, 2, 2, 2, 4,
  // offset 2 gives byte 3, while 3 lands on the 4 and is refused.
  const auto it = std::lower_bound(units_.begin(), units_.end(), static_cast<std::uint32_t>(offset));
  if (it == units_.end() || *it != offset) return std::nullopt;  // inside a surrogate pair
  return static_cast<std::size_t>(it - units_.begin());
}

// Even empty text has one entry, so a position past the end gets the total.
std::int64_t Utf16Index::offset_of(std::size_t byte) const { return units_[std::min(byte, units_.size() - 1)]; }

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

std::vector<std::size_t> occurrences(std::string_view text, std::string_view needle) {
  std::vector<std::size_t> out;
  // An empty needle matches without moving `at` forward, so the loop below would not end.
  if (needle.empty()) return out;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
    out.push_back(at);
  return out;
}

bool context_agrees(std::string_view text, std::size_t start, std::size_t end, std::string_view prefix,
                    std::string_view suffix) {
  // One agreeing side is enough; with both empty the answer is false.
  if (!prefix.empty() && chars_before(text, start, kContextChars).ends_with(prefix)) return true;
  if (!suffix.empty() && chars_after(text, end, kContextChars).starts_with(suffix)) return true;
  return false;
}

}  // namespace voz::notes
