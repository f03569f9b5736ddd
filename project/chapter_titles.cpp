/*
 * Separates a chapter's generic label from the author's own words and builds the display title
 * from what is left. derived_chapter_display_title calls author_chapter_title, which in turn
 * relies on strip_generic_chapter_prefix. No state is kept between calls.
 */
#include "project/chapter_titles.hpp"

#include <algorithm>

#include "core/text_util.hpp"

namespace voz::project {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Drops leading en dashes, em dashes, hyphens, full stops and colons.
std::string_view drop_separators(std::string_view s) {
  for (;;) {
    if (!s.empty() && (s[0] == '-' || s[0] == '.' || s[0] == ':')) {
      s.remove_prefix(1);
    } else if (s.starts_with("\u2013") || s.starts_with("\u2014")) {
      // Either dash is three bytes in UTF-8, so the whole character goes.
      s.remove_prefix(3);
    } else {
      return s;
    }
  }
}

}  // namespace

std::optional<std::string> strip_generic_chapter_prefix(std::string_view title) {
  std::string_view t = txt::trim_start(title);
  if (t.size() <= 7 || !txt::ascii_iequals(t.substr(0, 7), "chapter")) return std::nullopt;
  std::size_t i = 7;
  // White space must follow the word, so "Chapters 3" gives none.
  if (!txt::is_white_space(txt::next_code_point(t, i))) return std::nullopt;
  std::string_view rest = txt::trim_start(t.substr(7));
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  rest = txt::trim_start(rest.substr(digits));
  rest = txt::trim_start(drop_separators(rest));
  // "Chapter 3" gives an empty string, not none, so author_chapter_title returns no title instead
  // of the full label.
  return std::string(rest);
}

std::string author_chapter_title(std::string_view title) {
  std::string_view t = txt::trim(title);
  // Nine prefix bytes plus seven hex digits make 16; such a title counts as empty.
  if (t.size() == 16 && t.starts_with("chapter-c") &&
      std::all_of(t.begin() + 9, t.end(), [](char c) { return is_hex(c); }))
    return {};
  if (auto rest = strip_generic_chapter_prefix(t)) return *rest;
  return std::string(t);
}

std::string derived_chapter_display_title(std::string_view title, std::optional<std::uint64_t> number) {
  const std::string own = author_chapter_title(title);
  if (number) return own.empty() ? "Chapter " + std::to_string(*number) : std::to_string(*number) + ": " + own;
  return own.empty() ? std::string("Chapter") : own;
}

}  // namespace voz::project
