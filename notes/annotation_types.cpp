#include "notes/annotation_types.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <set>

namespace voz::notes {

namespace {
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string trim_unicode(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t i = begin;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = i;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(s, begin, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string normalize_annotation_code(std::string_view code) {
  std::string t = trim_unicode(code);
  std::size_t i = 0;
  while (i < t.size() && t[i] == '@') ++i;
  std::string out;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '_') out.push_back(c);
  }
  return out;
}

bool is_valid_annotation_code(std::string_view code) {
  if (code.size() < 2 || code.size() > 24) return false;
  if (!is_ascii_alpha(code[0])) return false;
  for (char c : code)
    if (!(is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '_')) return false;
  return true;
}

std::string default_annotation_label_for_mark(std::string_view code) {
  for (const auto& t : records::default_prose_annotation_types())
    if (t.code == code) return t.meaning;
  std::string out;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(piece);
    UChar32 first = u.char32At(0);
    icu::UnicodeString head(first);
    head.toUpper();
    icu::UnicodeString rest = u.tempSubString(U16_LENGTH(first));
    std::string s;
    head.toUTF8String(s);
    rest.toUTF8String(s);
    if (!out.empty()) out.push_back(' ');
    out += s;
    piece.clear();
  };
  for (char c : code) {
    if (c == '-' || c == '_')
      flush();
    else
      piece.push_back(c);
  }
  flush();
  return out;
}

std::vector<records::ProseAnnotationType> normalize_prose_annotation_types(
    const std::vector<records::ProseAnnotationType>& types) {
  std::vector<records::ProseAnnotationType> out;
  std::set<std::string> seen;
  for (const auto& t : types) {
    std::string code = normalize_annotation_code(t.code);
    if (!is_valid_annotation_code(code)) continue;
    if (!seen.insert(code).second) continue;
    std::string meaning = trim_unicode(t.meaning);
    if (meaning.empty()) meaning = default_annotation_label_for_mark(code);
    std::string color = trim_unicode(t.colorName);
    std::string hex = trim_unicode(t.hex);
    bool good = hex.size() == 7 && hex[0] == '#';
    for (std::size_t i = 1; good && i < 7; ++i) good = std::isxdigit(static_cast<unsigned char>(hex[i])) != 0;
    if (good) {
      for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else {
      hex = "#B88A3A";
    }
    out.push_back({code, meaning, color, hex});
  }
  if (out.empty()) return records::default_prose_annotation_types();
  return out;
}

}  // namespace voz::notes
