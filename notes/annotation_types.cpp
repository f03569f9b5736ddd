/*
 * Turns a user's list of annotation kinds into a clean one with unique codes. Each code is
 * normalised and then validated, an empty meaning is filled in from the label function, and the
 * colour is checked. Entries keep their order, and no state is held between calls.
 */
#include "notes/annotation_types.hpp"

#include "core/text_util.hpp"

#include <set>

namespace voz::notes {

namespace {
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string trim_unicode(std::string_view text) { return std::string(txt::trim(text)); }

std::string normalize_annotation_code(std::string_view code) {
  std::string t = trim_unicode(code);
  std::size_t i = 0;
  while (i < t.size() && t[i] == '@') ++i;
  // Characters outside the kept set are dropped, not replaced: " @Plot Hole!" becomes "plothole".
  // The result may be empty or too short, so it still has to pass is_valid_annotation_code.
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
  // Empty pieces are skipped, so "plot--hole" gives "Plot Hole" with one space. Only the first
  // code point is upper-cased.
  auto flush = [&] {
    if (piece.empty()) return;
    std::size_t i = 0;
    char32_t first = txt::next_code_point(piece, i);
    if (!out.empty()) out.push_back(' ');
    out += txt::upper_full(first);
    out += piece.substr(i);
    piece.clear();
  };
  for (char c : code) {
    if (c == '-' || c == '_')
      flush();
    else
      piece.push_back(c);
  }
  // The last piece has no separator after it and is added here.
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
    // Codes are compared after normalising, so "@Foo" and "foo" clash and the first one wins.
    if (!seen.insert(code).second) continue;
    std::string meaning = trim_unicode(t.meaning);
    if (meaning.empty()) meaning = default_annotation_label_for_mark(code);
    std::string color = trim_unicode(t.colorName);
    std::string hex = trim_unicode(t.hex);
    // The size is tested first, so the loop cannot read past a short string. "#b88a3a" is kept as
    // "#B88A3A"; "#abc" has size 4 and gets the default.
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
