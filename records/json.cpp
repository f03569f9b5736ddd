/*
 * Writes JSON text and reads it back through a cursor that pulls one value at a time. On the
 * writing side, `write_value` walks a `Value` tree recursively and hands scalars to the small
 * writers, which append to the caller's string. On the reading side, `kind()` skips whitespace and
 * classifies the next value, then the matching getter or `begin_*`/`next_*` pair consumes it; the
 * getters skip no whitespace themselves, so `kind()` comes first. `pos_` is the read position,
 * while `mark_` is the place an error is reported at. Errors travel as a thrown `ReadFailure`,
 * which `parse` turns into an error result.
 */
#include "records/json.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace voz::json {

// ---- writing -------------------------------------------------------------

namespace {

// Lower-case digits, used both for the control escapes in `write_string` and for those in
// `debug_quote`.
constexpr char kHex[] = "0123456789abcdef";

// 0: plain byte, 1: needs an escape, 2: start of a multi-byte sequence
struct EscapeTable {
  unsigned char cls[256];
  constexpr EscapeTable() : cls{} {
    // 0x7F falls in class 0, so JSON output carries it unescaped; only bytes below 0x20, the quote
    // and the backslash need an escape.
    for (int c = 0; c < 256; ++c) cls[c] = c < 0x20 || c == '"' || c == '\\' ? 1 : (c >= 0x80 ? 2 : 0);
  }
};
constexpr EscapeTable kEscapes;

// Length of the valid UTF-8 sequence at s (n bytes left), or 0 when it is invalid.
std::size_t utf8_sequence(const unsigned char* s, std::size_t n) {
  unsigned char c = s[0];
  // The bounds test comes first, so a sequence cut off by the end of the text counts as invalid
  // and nothing past `n` is read.
  auto cont = [&](std::size_t i) { return i < n && (s[i] & 0xC0) == 0x80; };
  // Lead bytes 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    // The second byte is narrowed for two leads: after 0xE0 a value below 0xA0 would be overlong,
    // and after 0xED a value above 0x9F would encode a surrogate.
    if (c == 0xE0 && s[1] < 0xA0) return 0;
    if (c == 0xED && s[1] > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would pass
    // U+10FFFF, the last code point.
    if (c == 0xF0 && s[1] < 0x90) return 0;
    if (c == 0xF4 && s[1] > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// Appends the shortest decimal text that reads back to the same number, always with a fraction or
// an exponent so that it stays recognisable as a float. With `single` set, the digits come from
// `fv`, not from the widened `v`: 0.1f gives 0.1 rather than 0.10000000149011612.
void format_float(std::string& out, double v, bool single, float fv) {
  // JSON has no spelling for infinities or NaN, so they become null.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Zero is handled apart to keep its sign.
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  std::to_chars_result r = single ? std::to_chars(buf, buf + sizeof buf, fv, std::chars_format::scientific)
                                  : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  bool neg = false;
  if (!s.empty() && s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  // The mantissa digits are collected without their point, and the exponent is read separately.
  // For 1234.5 the text is 1.2345e+03, giving digits 12345 and `e10` 3.
  std::size_t epos = s.find('e');
  std::string digits;
  for (char c : s.substr(0, epos))
    if (c != '.') digits.push_back(c);
  int e10 = 0;
  // `from_chars` does not accept a leading plus sign, so it is stepped over here; a minus sign is
  // left for it to read.
  std::from_chars(s.data() + epos + 1 + (s[epos + 1] == '+' ? 1 : 0), s.data() + s.size(), e10);
  const int length = static_cast<int>(digits.size());
  // `kk` is where the decimal point falls, counted from the first digit, and `k` is the number of
  // zeros needed after the last digit. For 1234.5, `kk` is 4 and `k` is -1, so the point goes
  // inside the digits.
  const int kk = e10 + 1;
  const int k = kk - length;
  // Outside these bounds the exponent form is used. For a double, 1e15 has `kk` 16 and is written
  // in full, while 1e16 has `kk` 17 and stays 1e16; 0.00001 has `kk` -4 and is written in full,
  // while 0.000001 has `kk` -5 and becomes 1e-6.
  const int max_kk = single ? 13 : 16;
  const int min_kk = single ? -6 : -5;
  if (neg) out.push_back('-');
  if (k >= 0 && kk <= max_kk) {
    // Whole number: 1500 has digits 15 and `kk` 4, so two zeros and a closing .0 are added.
    out += digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_kk) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > min_kk && kk <= 0) {
    // Pure fraction: 0.00015 has digits 15 and `kk` -3, so three zeros go between the point and
    // the digits.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // One digit stands before the point, hence the exponent `kk - 1`; a single digit gets no point
    // at all, as in 1e16.
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
}

}  // namespace

// Appends `text` as a quoted JSON string. Plain bytes and valid multi-byte sequences only extend a
// pending run, which is copied in one piece when a byte needs replacing or the text ends, so
// ordinary text costs few appends.
void write_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::size_t run = 0;  // start of the pending run of plain bytes
  while (i < n) {
    unsigned char c = s[i];
    unsigned char cls = kEscapes.cls[c];
    if (cls == 0) {
      ++i;
      continue;
    }
    if (cls == 2) {
      std::size_t len = utf8_sequence(s + i, n - i);
      if (len) {
        i += len;
        continue;
      }
    }
    out.append(text.data() + run, i - run);
    if (cls == 2) {
      // An invalid byte becomes U+FFFD, and only that one byte is passed over. The bytes after it
      // are examined afresh, so a valid character following a broken lead byte survives.
      out += "\xEF\xBF\xBD";
    } else {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
      }
    }
    ++i;
    // The replaced byte must not be copied again, so the next run starts just after it.
    run = i;
  }
  out.append(text.data() + run, n - run);
  out.push_back('"');
}

void write_f64(std::string& out, double v) { format_float(out, v, false, 0.0f); }
// The widened value serves the finite, zero and sign tests; the digits come from the float itself.
void write_f32(std::string& out, float v) { format_float(out, static_cast<double>(v), true, v); }

void write_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void write_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Digits are produced from the last to the first, filling the buffer backwards. The largest value
// has 39 digits, which fits in 48 bytes, and the loop body runs once even for 0, so 0 is written
// as a digit.
void write_u128(std::string& out, unsigned __int128 v) {
  char buf[48];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v);
  out.append(p, buf + sizeof buf);
}

std::string format_f64(double v) {
  std::string s;
  format_float(s, v, false, 0.0f);
  return s;
}

// Recursive writer for a whole tree. A negative `indent` gives one line without spaces; otherwise
// each element goes on its own line at `level + 1`, and the closing bracket returns to `level`.
void write_value(std::string& out, const Value& v, int indent, int level) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      out += "null";
      break;
    case Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Value::value_t::number_unsigned:
      write_u64(out, v.get<std::uint64_t>());
      break;
    case Value::value_t::number_integer:
      write_i64(out, v.get<std::int64_t>());
      break;
    case Value::value_t::number_float:
      write_f64(out, v.get<double>());
      break;
    case Value::value_t::string:
      write_string(out, v.get_ref<const std::string&>());
      break;
    case Value::value_t::binary:
      // Binary data has no JSON form here and is written as null, so it does not survive a round
      // trip.
      out += "null";
      break;
    case Value::value_t::array: {
      // Empty containers are closed at once, so the indented form does not put a line break
      // between their brackets.
      if (v.empty()) {
        out += "[]";
        break;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        if (indent >= 0) newline_indent(out, indent, level + 1);
        write_value(out, e, indent, level + 1);
      }
      if (indent >= 0) newline_indent(out, indent, level);
      out.push_back(']');
      break;
    }
    case Value::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        if (indent >= 0) newline_indent(out, indent, level + 1);
        write_string(out, it.key());
        out += indent >= 0 ? ": " : ":";
        write_value(out, it.value(), indent, level + 1);
      }
      if (indent >= 0) newline_indent(out, indent, level);
      out.push_back('}');
      break;
    }
  }
}

std::string to_compact(const Value& v) {
  std::string s;
  write_value(s, v);
  return s;
}

std::string to_pretty(const Value& v) {
  std::string s;
  write_value(s, v, 2, 0);
  return s;
}

// ---- text reading --------------------------------------------------------

void TextCursor::fail(const std::string& message) const {
  std::size_t line = 1, line_start = 0;
  const std::size_t end = std::min(mark_, text_.size());
  for (std::size_t i = 0; i < end; ++i)
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  std::size_t col = end - line_start;
  throw ReadFailure{message + " at line " + std::to_string(line) + " column " + std::to_string(col)};
}

void TextCursor::fail_at_peek(const std::string& message) {
  // Includes the byte being looked at, capped at the end of the text.
  mark_ = std::min(pos_ + 1, text_.size());
  fail(message);
}

// Skips whitespace and returns the next byte without consuming it. At the end of the text it
// returns 0 and moves `mark_` there, so callers that see 0 can call `fail` directly.
char TextCursor::peek_char() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++pos_;
      continue;
    }
    return c;
  }
  mark_ = pos_;
  return 0;
}

void TextCursor::enter() {
  // Nested containers make `get_any` and `skip` recurse, so this limit also bounds the call stack.
  // Each `enter` is paired with the `leave` made when the closing bracket is read.
  if (++depth_ > kMaxDepth) fail_at_peek("recursion limit exceeded");
}

// Tells what comes next without consuming it. Words are judged by their first letter only; the
// getter checks the rest.
Kind TextCursor::kind() {
  char c = peek_char();
  switch (c) {
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Bool;
    case '"':
      return Kind::String;
    case '[':
      return Kind::Array;
    case '{':
      return Kind::Object;
    case 0:
      fail("EOF while parsing a value");
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        // A number's kind depends on its full spelling and size, so it is parsed now and cached;
        // the getter that follows reuses the result.
        parse_number();
        return num_kind_;
      }
      fail_at_peek("expected value");
  }
}

void TextCursor::expect_literal(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (pos_ + i >= text_.size()) {
      mark_ = text_.size();
      fail("EOF while parsing a value");
    }
    if (text_[pos_ + i] != word[i]) {
      // Points at the first letter that differs: for `nul1` that is the fourth byte.
      mark_ = pos_ + i + 1;
      fail("expected ident");
    }
  }
  pos_ += word.size();
  mark_ = pos_;
}

bool TextCursor::get_bool() {
  if (text_[pos_] == 't') {
    expect_literal("true");
    return true;
  }
  expect_literal("false");
  return false;
}

void TextCursor::get_null() { expect_literal("null"); }

// Checks the number against the JSON grammar and stores its value, kind and end, leaving `pos_`
// alone. A second call before a getter consumes the number returns at once.
void TextCursor::parse_number() {
  if (num_ready_) return;
  const std::size_t start = pos_;
  std::size_t i = pos_;
  const std::size_t n = text_.size();
  bool neg = false;
  if (text_[i] == '-') {
    neg = true;
    ++i;
  }
  auto at_digit = [&](std::size_t j) { return j < n && text_[j] >= '0' && text_[j] <= '9'; };
  if (!at_digit(i)) {
    mark_ = std::min(i + 1, n);
    fail(i >= n ? "EOF while parsing a value" : "invalid number");
  }
  bool is_float = false;
  if (text_[i] == '0') {
    ++i;
    // JSON forbids leading zeros, so 012 is refused while 0 and 0.12 pass.
    if (at_digit(i)) {
      mark_ = i + 1;
      fail("invalid number");
    }
  } else {
    while (at_digit(i)) ++i;
  }
  if (i < n && text_[i] == '.') {
    is_float = true;
    ++i;
    if (!at_digit(i)) {
      mark_ = std::min(i + 1, n);
      fail(i >= n ? "EOF while parsing a value" : "invalid number");
    }
    while (at_digit(i)) ++i;
  }
  if (i < n && (text_[i] == 'e' || text_[i] == 'E')) {
    is_float = true;
    ++i;
    if (i < n && (text_[i] == '+' || text_[i] == '-')) ++i;
    if (!at_digit(i)) {
      mark_ = std::min(i + 1, n);
      fail(i >= n ? "EOF while parsing a value" : "invalid number");
    }
    while (at_digit(i)) ++i;
  }
  const char* b = text_.data() + start;
  const char* e = text_.data() + i;
  num_end_ = i;
  num_ready_ = true;
  if (!is_float) {
    if (!neg) {
      // An integer that does not fit in 64 bits is not an error: it falls through to the
      // floating-point parse below. 18446744073709551615 stays `UInt`, and one more becomes
      // `Float`.
      auto r = std::from_chars(b, e, num_u_);
      if (r.ec == std::errc()) {
        num_kind_ = Kind::UInt;
        return;
      }
    } else {
      auto r = std::from_chars(b, e, num_i_);
      if (r.ec == std::errc()) {
        num_kind_ = Kind::NegInt;
        return;
      }
    }
  }
  auto r = std::from_chars(b, e, num_f_);
  // A value too large for a double, such as 1e400, is refused rather than stored as infinity.
  if (r.ec != std::errc() || !std::isfinite(num_f_)) {
    mark_ = i;
    fail("number out of range");
  }
  num_kind_ = Kind::Float;
}

// Meant for after `kind()` has returned `UInt`; for other kinds `num_u_` was not set by this
// number. Clearing `num_ready_` is what makes the next number be parsed instead of returning this
// one again.
std::uint64_t TextCursor::get_u64() {
  parse_number();
  num_ready_ = false;
  pos_ = mark_ = num_end_;
  return num_u_;
}

// Returns the number as spelled in the source, so 1.50 keeps its final zero and large integers
// keep every digit.
std::string TextCursor::get_number_text() {
  parse_number();
  num_ready_ = false;
  std::string text(text_.substr(pos_, num_end_ - pos_));
  pos_ = mark_ = num_end_;
  return text;
}

std::int64_t TextCursor::get_i64() {
  parse_number();
  num_ready_ = false;
  pos_ = mark_ = num_end_;
  return num_i_;
}

// Accepts each number kind and converts integers, which may round above 2^53.
double TextCursor::get_f64() {
  parse_number();
  num_ready_ = false;
  pos_ = mark_ = num_end_;
  switch (num_kind_) {
    case Kind::UInt:
      return static_cast<double>(num_u_);
    case Kind::NegInt:
      return static_cast<double>(num_i_);
    default:
      return num_f_;
  }
}

namespace {
// Encodes one code point in one to four bytes: U+00E9 gives 0xC3 0xA9. Surrogates are not checked
// here; `parse_string_into` combines or refuses them first.
void append_utf8(std::string& out, std::uint32_t cp) {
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
}  // namespace

namespace {
// Length of the well-formed UTF-8 sequence starting at d[i] (a byte of 0x80 or more), or 0.
std::size_t utf8_sequence_length(const char* d, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(d[k]); };
  const unsigned char c = b(i);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // The length test precedes any read of the later bytes.
  if (i + len > n) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return len;
}
}  // namespace

// Decodes a string and appends it to `out`, which is not cleared. Unescaped runs are copied whole;
// the loop stops only at a quote, a backslash or a control byte. On success the cursor stands just
// after the closing quote.
void TextCursor::parse_string_into(std::string& out) {
  // the cursor stands on the opening quote
  std::size_t i = pos_ + 1;
  const std::size_t n = text_.size();
  const char* d = text_.data();
  auto read_hex4 = [&](std::uint32_t& v) {
    v = 0;
    for (int k = 0; k < 4; ++k) {
      if (i >= n) {
        mark_ = n;
        fail("EOF while parsing a string");
      }
      char c = d[i++];
      int h = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (h < 0) {
        mark_ = i;
        fail("invalid escape");
      }
      v = v * 16 + static_cast<std::uint32_t>(h);
    }
  };
  for (;;) {
    std::size_t run = i;
    while (i < n) {
      unsigned char c = static_cast<unsigned char>(d[i]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      if (c >= 0x80) {
        // text is UTF-8: a request that is not is refused here, before any command sees it
        const std::size_t len = utf8_sequence_length(d, i, n);
        if (len == 0) {
          mark_ = i + 1;
          fail("invalid unicode code point");
        }
        i += len;
        continue;
      }
      ++i;
    }
    out.append(d + run, i - run);
    if (i >= n) {
      mark_ = n;
      fail("EOF while parsing a string");
    }
    char c = d[i];
    if (c == '"') {
      pos_ = mark_ = i + 1;
      return;
    }
    if (c != '\\') {
      mark_ = i + 1;
      fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    ++i;
    if (i >= n) {
      mark_ = n;
      fail("EOF while parsing a string");
    }
    char esc = d[i++];
    switch (esc) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        std::uint32_t cp;
        read_hex4(cp);
        // The second half of a surrogate pair cannot come first.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          mark_ = i;
          fail("lone leading surrogate in hex escape");
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i + 1 >= n || d[i] != '\\' || d[i + 1] != 'u') {
            mark_ = std::min(i + 1, n);
            fail("unexpected end of hex escape");
          }
          i += 2;
          std::uint32_t lo;
          read_hex4(lo);
          if (lo < 0xDC00 || lo > 0xDFFF) {
            mark_ = i;
            fail("lone leading surrogate in hex escape");
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        mark_ = i;
        fail("invalid escape");
    }
  }
}

std::string TextCursor::get_string() {
  std::string s;
  parse_string_into(s);
  return s;
}

// Expects the cursor on the opening brace, so `kind()` must have returned `Object`. The flag
// pushed on `first_` says that no member has been read yet; there is one flag per open container.
void TextCursor::begin_object() {
  enter();
  ++pos_;
  mark_ = pos_;
  first_.push_back(1);
}

// Moves to the next member and leaves the cursor after its colon, or consumes the closing brace
// and returns false. The caller must read or skip the value before calling again, since the next
// thing expected is a comma or the brace.
bool TextCursor::next_key(std::string& key) {
  char c = peek_char();
  if (first_.back()) {
    if (c == '}') {
      ++pos_;
      mark_ = pos_;
      first_.pop_back();
      leave();
      return false;
    }
  } else {
    if (c == '}') {
      ++pos_;
      mark_ = pos_;
      first_.pop_back();
      leave();
      return false;
    }
    if (c == 0) fail("EOF while parsing an object");
    if (c != ',') fail_at_peek("expected `,` or `}`");
    ++pos_;
    c = peek_char();
    // A brace is accepted straight after the opening one or after a value, but not after a comma.
    if (c == '}') fail_at_peek("trailing comma");
  }
  first_.back() = 0;
  if (c == 0) fail("EOF while parsing an object");
  if (c != '"') fail_at_peek("key must be a string");
  key.clear();
  parse_string_into(key);
  c = peek_char();
  if (c == 0) fail("EOF while parsing an object");
  if (c != ':') fail_at_peek("expected `:`");
  ++pos_;
  mark_ = pos_;
  return true;
}

void TextCursor::begin_array() {
  enter();
  ++pos_;
  mark_ = pos_;
  first_.push_back(1);
}

// Returns true with the cursor at an element, which the caller must consume before the next call,
// or false once the closing bracket is consumed.
bool TextCursor::next_element() {
  char c = peek_char();
  if (c == ']') {
    ++pos_;
    mark_ = pos_;
    first_.pop_back();
    leave();
    return false;
  }
  if (c == 0) fail("EOF while parsing a list");
  if (!first_.back()) {
    if (c != ',') fail_at_peek("expected `,` or `]`");
    ++pos_;
    c = peek_char();
    if (c == ']') fail_at_peek("trailing comma");
    if (c == 0) fail("EOF while parsing a list");
  }
  first_.back() = 0;
  return true;
}

// Discards one value, but still parses it fully, so malformed text inside an ignored value is
// reported.
void TextCursor::skip() {
  switch (kind()) {
    case Kind::Null:
      get_null();
      break;
    case Kind::Bool:
      get_bool();
      break;
    case Kind::UInt:
    case Kind::NegInt:
    case Kind::Float:
      // Serves the three number kinds, as only the cursor movement matters.
      get_f64();
      break;
    case Kind::String: {
      std::string tmp;
      parse_string_into(tmp);
      break;
    }
    case Kind::Array:
      begin_array();
      while (next_element()) skip();
      break;
    case Kind::Object: {
      begin_object();
      std::string k;
      while (next_key(k)) skip();
      break;
    }
  }
}

// Builds a tree from the next value, recursing into containers. Text after that value is left
// unread; `finish` deals with it.
Value TextCursor::get_any() {
  switch (kind()) {
    case Kind::Null:
      get_null();
      return Value();
    case Kind::Bool:
      return Value(get_bool());
    case Kind::UInt:
      return Value(get_u64());
    case Kind::NegInt:
      return Value(get_i64());
    case Kind::Float:
      return Value(get_f64());
    case Kind::String:
      return Value(get_string());
    case Kind::Array: {
      // Created explicitly as an array so that `[]` does not come back as null.
      Value arr = Value::array();
      begin_array();
      while (next_element()) arr.push_back(get_any());
      return arr;
    }
    case Kind::Object: {
      Value obj = Value::object();
      begin_object();
      std::string k;
      while (next_key(k)) obj[k] = get_any();  // a repeated key keeps its last value
      return obj;
    }
  }
  return Value();
}

namespace {
std::string debug_quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 16) out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
          out += "}";
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out;
}
}  // namespace

std::string describe_value(const Value& v);

// Names the next value for an error message. Scalars are consumed, which leaves `mark_` at their
// end.
std::string TextCursor::describe() {
  switch (kind()) {
    case Kind::Null:
      get_null();
      return "null";
    case Kind::Bool:
      return get_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::UInt:
      return "integer `" + std::to_string(get_u64()) + "`";
    case Kind::NegInt:
      return "integer `" + std::to_string(get_i64()) + "`";
    case Kind::Float:
      return "floating point `" + format_f64(get_f64()) + "`";
    case Kind::String:
      return "string " + debug_quote(get_string());
    case Kind::Array:
      // A container is not entered: only `mark_` moves past its opening bracket, so an error
      // raised next points there.
      mark_ = pos_ + 1;
      return "sequence";
    case Kind::Object:
      mark_ = pos_ + 1;
      return "map";
  }
  return "";
}

// Gives the same wording as `describe` for a value that is already in memory.
std::string describe_value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Value::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Value::value_t::number_float:
      return "floating point `" + format_f64(v.get<double>()) + "`";
    case Value::value_t::string:
      return "string " + debug_quote(v.get_ref<const std::string&>());
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    default:
      return "unit";
  }
}

// Allows whitespace after the value but refuses further content.
void TextCursor::finish() {
  char c = peek_char();
  if (c != 0) fail_at_peek("trailing characters");
}

// Reads exactly one value from `text`. Only `ReadFailure` is converted; other exceptions, such as
// a failed allocation, pass through to the caller.
Result<Value> parse(std::string_view text) {
  try {
    TextCursor cur(text);
    Value v = cur.get_any();
    cur.finish();
    return v;
  } catch (const ReadFailure& f) {
    return err(f.message);
  }
}

}  // namespace voz::json
