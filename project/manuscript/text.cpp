/*
 * Helpers for UTF-8 text and for integers that must not overflow. next_code_point is the base of
 * trimming, lower-casing and UTF-16 counting: it always moves forward, by one byte on malformed
 * input, so loops built on it end. ASCII is handled directly, and ICU is asked only beyond it. The
 * functions share no state, and the trim functions return views into the caller's text.
 */
#include "project/manuscript/text.hpp"

#include <cstring>
#include <limits>

#include "project/files.hpp"
#include "project/text_util.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace voz::project::mtext {

// Needs i < s.size(). Decodes one code point and moves i past it; malformed input gives U+FFFD for
// a single byte, so the cut-off sequence E2 82 yields two of them.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  // The high bits of the first byte give the sequence length, and the mask keeps its payload bits.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // Must come before the loop, which reads s[i + k] without a check of its own.
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x02 to 0x82 to
    // 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // overlong forms, surrogates and values past U+10FFFF are invalid
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

// Expects a valid code point: surrogates and values past U+10FFFF are not checked here.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_white_space(char32_t cp) {
  // 0x09 to 0x0D are tab, line feed, vertical tab, form feed and carriage return.
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(cp));
}

bool is_alphanumeric(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  // Letters are found by the Alphabetic property, numbers by category, so a character like "½"
  // counts as well.
  if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC)) return true;
  const auto t = u_charType(static_cast<UChar32>(cp));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

char32_t lower_first(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  // The simple mapping equals the first character of the full mapping for every code point
  // whose full mapping is context-free (the only multi-character one starts with it too).
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    // j is a trial position; i follows only when the character was white space, so the cut falls
    // before the first other character.
    if (!is_white_space(next_code_point(s, j))) break;
    i = j;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t j = start;
    char32_t cp = next_code_point(s, j);
    // If decoding does not end exactly at `end`, the tail is malformed, and trimming stops there
    // rather than cut into it.
    if (j != end || !is_white_space(cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string to_lower_full(std::string_view s) {
  bool ascii = true;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  // Pure ASCII needs no conversion and skips the two buffers below.
  if (ascii) return ascii_lower(s);
  // UTF-8 -> UTF-16 -> lower -> UTF-8
  std::u16string src;
  src.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = next_code_point(s, i);
    if (cp >= 0x10000) {
      // ICU works on UTF-16, where code points from U+10000 up take a surrogate pair.
      src.push_back(static_cast<char16_t>(U16_LEAD(cp)));
      src.push_back(static_cast<char16_t>(U16_TRAIL(cp)));
    } else {
      src.push_back(static_cast<char16_t>(cp));
    }
  }
  // Leaves room for the text to grow when lower-cased. A result that still did not fit would come
  // back as a failure status and take the ASCII fallback below.
  std::u16string dst(src.size() * 3 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strToLower(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                           reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &status);
  if (U_FAILURE(status)) return ascii_lower(s);
  std::string out;
  out.reserve(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(dst.data(), i, n, c);
    append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

// Counts UTF-16 code units, not characters: "a€😀" gives 1 + 1 + 2 = 4. A malformed byte counts as
// one, since it decodes to U+FFFD.
std::uint64_t utf16_length(std::string_view s) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    // eight ASCII bytes at a time: one code unit each
    if (i + 8 <= s.size()) {
      std::uint64_t w;
      // memcpy reads the eight bytes without requiring s.data() + i to be aligned.
      std::memcpy(&w, s.data() + i, 8);
      // The mask holds the top bit of each byte; zero means that all eight are ASCII. Otherwise
      // one character is taken the slow way and the fast path is tried again.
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
    n += cp >= 0x10000 ? 2 : 1;
  }
  return n;
}

// substr shortens the range when s is smaller than p, so that case simply compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  // The size test comes first because the subtraction would wrap around for a shorter s.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

static char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Only A to Z are folded; "É" and "é" stay different.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

bool ascii_iends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && ascii_iequals(s.substr(s.size() - suffix.size()), suffix);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

// Accepts digits only, with no sign or spaces. `out` is written on success alone.
bool parse_u64_digits(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as the product itself could wrap. With v = 1844674407370955161 the
    // digit 5 still fits and gives the 64-bit maximum, while 6 is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

bool parse_i64(std::string_view s, std::int64_t& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  std::uint64_t mag = 0;
  // Refuses an empty rest, so a lone "+" or "-" fails here; a second sign fails as a non-digit.
  if (!parse_u64_digits(s, mag)) return false;
  constexpr std::uint64_t max_pos = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (neg) {
    if (mag > max_pos + 1) return false;
    // The magnitude of the minimum, 2^63, does not fit in int64_t and so cannot be converted and
    // negated; it is returned directly.
    out = mag == max_pos + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(mag);
  } else {
    if (mag > max_pos) return false;
    out = static_cast<std::int64_t>(mag);
  }
  return true;
}

bool is_valid_utf8(std::string_view s) { return txt::is_valid_utf8(s); }

Result<std::string> read_utf8_file(const std::filesystem::path& path) { return read_utf8_text_file(path); }

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // A sum overflows only when both operands have the same sign, so the sign of b alone picks the
  // limit.
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // On overflow neither factor is zero, so differing signs mean that the true product is negative.
  if (__builtin_mul_overflow(a, b, &r))
    return ((a < 0) != (b < 0)) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return r;
}

}  // namespace voz::project::mtext
