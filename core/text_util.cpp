/*
 * Decodes UTF-8 one code point at a time and builds checking, trimming, case mapping, length
 * counting and strict number parsing around that. Most of it rests on next_code_point, which moves
 * forward by at least one byte on invalid input too, so the loops that call it come to an end.
 * Case mapping goes through UTF-16, the form ICU's string functions take, and back again;
 * lower-casing a text that is wholly ASCII skips that trip. No state is kept between calls.
 */
#include "core/text_util.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

namespace voz::core::txt {

std::size_t ascii_prefix_length(std::string_view s) {
  // 32 bytes at a time while they are all ASCII
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    std::uint64_t w[4];
    // Copied instead of read through a cast pointer, since the text may start at any address. The
    // mask tests the top bit of all 32 bytes at once, so the byte order of the machine does not
    // matter.
    std::memcpy(w, p + i, 32);
    // A block holding a non-ASCII byte is left to the byte loop, which finds the exact place. With
    // 40 ASCII bytes and then a two-byte letter, one block passes and the byte loop walks from 32
    // to 40.
    if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) != 0) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Alternates between skipping an ASCII run and decoding one longer sequence. Empty text is valid.
bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    i += ascii_prefix_length(s.substr(i));
    if (i >= n) break;
    // A sequence has at most four bytes, so the capped length fits int32_t however long the text
    // is, and a sequence cut off by the end of the text is reported as an error instead of being
    // read past it.
    const int32_t len = static_cast<int32_t>(std::min<std::size_t>(n - i, 4));
    int32_t j = 0;
    UChar32 c;
    U8_NEXT(p + i, j, len, c);
    if (c < 0) return false;
    i += static_cast<std::size_t>(j);
  }
  return true;
}

// `i` must be below s.size(): the byte there is read before any check.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  if (p[i] < 0x80) return p[i++];
  const int32_t len = static_cast<int32_t>(std::min<std::size_t>(s.size() - i, 4));
  int32_t j = 0;
  UChar32 c;
  U8_NEXT(p + i, j, len, c);
  if (c < 0) {
    // One byte only, so that a good character after a broken lead byte is kept: the bytes E2 41
    // give U+FFFD and then "A".
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(j);
  return static_cast<char32_t>(c);
}

std::string lossy_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    const char32_t cp = next_code_point(s, i);
    // An error advances by one byte, a U+FFFD really present in the text by three, which tells the
    // two apart. Each broken byte gets its own mark: E2 82 41 becomes two marks and "A".
    if (cp == 0xFFFD && !(i - at == 3 && s.substr(at, 3) == "\xEF\xBF\xBD"))
      out += "\xEF\xBF\xBD";
    else
      out.append(s.substr(at, i - at));
  }
  return out;
}

bool is_white_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(cp));
}

bool is_alphanumeric(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC)) return true;
  // Digits and other numbers are not Alphabetic as a rule, so the number categories are asked for
  // separately.
  const auto t = u_charType(static_cast<UChar32>(cp));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // `j` looks ahead; `i` follows only once the character proved to be white space, so the first
    // other character stays in the result.
    std::size_t j = i;
    if (!is_white_space(next_code_point(s, j))) break;
    i = j;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Steps back over at most three continuation bytes to where the last character may start. For
    // a final U+00A0 (C2 A0) `start` lands on C2, the decode ends exactly at `end`, and both bytes
    // go.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t j = start;
    const char32_t cp = next_code_point(s, j);
    // A decode that stops short of `end` means the tail is not one whole character; broken bytes
    // are kept, not trimmed.
    if (j != end || !is_white_space(cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

namespace {

std::string utf16_to_utf8(const UChar* s, int32_t n) {
  std::string out;
  // Enough for any input: one unit gives at most three bytes, and a surrogate pair gives four for
  // its two units.
  out.reserve(static_cast<std::size_t>(n) * 3);
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(s, i, n, c);
    char buf[4];
    int32_t k = 0;
    UBool bad = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), k, 4, c, bad);
    if (bad) continue;  // a lone surrogate has no UTF-8 form: left out
    out.append(buf, static_cast<std::size_t>(k));
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  // A code point takes no more UTF-16 units than it takes UTF-8 bytes, so this never has to grow.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char32_t cp = next_code_point(s, i);
    UChar buf[2];
    int32_t k = 0;
    UBool bad = false;
    U16_APPEND(buf, k, 2, static_cast<UChar32>(cp), bad);
    if (bad) continue;  // not a code point UTF-16 can hold: left out
    out.append(reinterpret_cast<char16_t*>(buf), static_cast<std::size_t>(k));
  }
  return out;
}

std::string map_case(std::string_view s, bool upper) {
  const std::u16string src = utf8_to_utf16(s);
  std::vector<UChar> dst(src.size() * 3 + 8);
  UErrorCode ec = U_ZERO_ERROR;
  const auto* in = reinterpret_cast<const UChar*>(src.data());
  const int32_t n = static_cast<int32_t>(src.size());
  int32_t len = upper ? u_strToUpper(dst.data(), static_cast<int32_t>(dst.size()), in, n, "", &ec)
                      : u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), in, n, "", &ec);
  // On overflow ICU still answers the full length needed, which sizes the second call. `ec` has to
  // be cleared first, since ICU functions return at once when handed a failure code.
  if (ec == U_BUFFER_OVERFLOW_ERROR) {
    dst.resize(static_cast<std::size_t>(len) + 1);
    ec = U_ZERO_ERROR;
    len = upper ? u_strToUpper(dst.data(), static_cast<int32_t>(dst.size()), in, n, "", &ec)
                : u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), in, n, "", &ec);
  }
  // Any other failure gives the text back with its case unchanged.
  if (U_FAILURE(ec)) return std::string(s);
  return utf16_to_utf8(dst.data(), len);
}

std::string encode(char32_t cp) {
  char buf[4];
  int32_t k = 0;
  UBool bad = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), k, 4, static_cast<UChar32>(cp), bad);
  if (bad) return {};  // a surrogate or a value past U+10FFFF has no UTF-8 form
  return std::string(buf, static_cast<std::size_t>(k));
}

}  // namespace

// The result can be longer than one character: U+00DF gives "SS". A value without a UTF-8 form
// gives an empty string.
std::string upper_full(char32_t cp) { return map_case(encode(cp), true); }
std::string lower_full(char32_t cp) { return map_case(encode(cp), false); }

// One non-ASCII byte sends the whole text through ICU, not just that character, because a mapping
// can depend on its neighbours: a capital sigma at the end of a word becomes the final form.
std::string lower_full(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return map_case(s, false);
  return ascii_lower(s);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// `out` is written only on success, so a caller's earlier value survives a failed parse.
bool parse_i64(std::string_view s, std::int64_t& out) {
  if (s.empty()) return false;
  std::string_view digits = s;
  if (digits[0] == '+' || digits[0] == '-') digits.remove_prefix(1);
  if (digits.empty()) return false;
  // Checked before from_chars sees the text: with the "+" dropped, "+-5" would otherwise be read
  // as -5.
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  // from_chars takes a leading "-" but not "+"
  std::string_view parse = s[0] == '+' ? digits : s;
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(parse.data(), parse.data() + parse.size(), v);
  // This is where a number out of range fails: 9223372036854775808 is refused, while
  // -9223372036854775808 still fits.
  if (ec != std::errc() || ptr != parse.data() + parse.size()) return false;
  out = v;
  return true;
}

char32_t lower_first(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  // The simple mapping equals the first character of the full mapping for every code point
  // whose full mapping is context-free (the only multi-character one starts with it too).
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
}

std::uint64_t utf16_length(std::string_view s) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    // eight ASCII bytes at a time: one code unit each
    if (i + 8 <= s.size()) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      // One byte at 0x80 or above drops this round to the single steps below; the fast path is
      // tried again at the next position.
      if ((w & 0x8080808080808080ULL) == 0) {
        n += 8;
        i += 8;
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++n;
      ++i;
      continue;
    }
    char32_t cp = next_code_point(s, i);
    // Code points from U+10000 up take a surrogate pair. An invalid byte counts as one unit, that
    // of its U+FFFD.
    n += cp >= 0x10000 ? 2 : 1;
  }
  return n;
}

bool ascii_iends_with(std::string_view s, std::string_view suffix) {
  // The size test has to come first, or the subtraction would wrap for a suffix longer than the
  // text.
  return s.size() >= suffix.size() && ascii_iequals(s.substr(s.size() - suffix.size()), suffix);
}

bool parse_u64_digits(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned overflow would wrap unnoticed. After
    // 1844674407370955161 a final 5 still passes and gives the maximum; a final 6 lowers the limit
    // to 1844674407370955160 and is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // A sum can overflow only when both operands have the same sign, so the sign of `b` alone names
  // the limit.
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // Overflow rules out a zero operand, so the signs decide: different ones saturate at the
  // minimum, equal ones at the maximum.
  if (__builtin_mul_overflow(a, b, &r))
    return ((a < 0) != (b < 0)) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return r;
}

}  // namespace voz::core::txt
