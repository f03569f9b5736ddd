// JSON text: the writer of every record and value, and the text reader with positions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/result.hpp"

namespace voz::json {

using Value = nlohmann::json;

// Deepest nesting of arrays and objects that any JSON text may have.
inline constexpr int kMaxDepth = 128;

// ---- writing -------------------------------------------------------------

// A JSON string with the escapes of the answer format; invalid UTF-8 becomes U+FFFD.
void write_string(std::string& out, std::string_view text);
// Shortest text that reads back to the same value, ".0" on integral values, null when not finite.
void write_f64(std::string& out, double v);
void write_f32(std::string& out, float v);
void write_u64(std::string& out, std::uint64_t v);
void write_i64(std::string& out, std::int64_t v);
void write_u128(std::string& out, unsigned __int128 v);

// Writes a free JSON value. indent < 0: compact; otherwise two-space layout at nesting `level`.
void write_value(std::string& out, const Value& v, int indent = -1, int level = 0);

std::string to_compact(const Value& v);
std::string to_pretty(const Value& v);

// Number texts used inside reader messages ("floating point `2.0`").
std::string format_f64(double v);

// Newline and indentation for the pretty layout.
inline void newline_indent(std::string& out, int indent, int level) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent * level), ' ');
}

// ---- text reading --------------------------------------------------------

enum class Kind { Null, Bool, UInt, NegInt, Float, String, Array, Object };

// Thrown inside readers; carries the finished message text.
struct ReadFailure {
  std::string message;
};

// A pull reader over JSON text. Every failure message ends with " at line L column C".
class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : text_(text) {}

  Kind kind();  // classifies the next value (skips white space)
  bool get_bool();
  std::uint64_t get_u64();  // valid after kind() == UInt
  std::int64_t get_i64();   // valid after kind() == NegInt
  double get_f64();         // any number kind
  // The number under the cursor as written (any number kind), consumed.
  std::string get_number_text();
  std::string get_string();
  void get_null();
  void skip();      // skips one well-formed value
  Value get_any();  // one whole value as a free JSON value

  // Object and array walking. begin_* consumes the opening bracket.
  void begin_object();
  bool next_key(std::string& key);  // false at the closing brace (consumed)
  void begin_array();
  bool next_element();  // false at the closing bracket (consumed)

  std::string describe();  // "string \"x\"", "integer `5`", "map", ... consumes scalars
  void finish();           // only white space may follow the value
  [[noreturn]] void fail(const std::string& message) const;
  [[noreturn]] void fail_at_peek(const std::string& message);
  bool text_mode() const { return true; }

 private:
  char peek_char();  // skips white space; 0 at the end
  void expect_literal(std::string_view word);
  void parse_number();
  void parse_string_into(std::string& out);
  void enter();
  void leave() { --depth_; }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t mark_ = 0;  // bytes consumed or peeked: the reported position
  int depth_ = 0;
  // the number under the cursor once classified
  bool num_ready_ = false;
  Kind num_kind_ = Kind::UInt;
  std::uint64_t num_u_ = 0;
  std::int64_t num_i_ = 0;
  double num_f_ = 0;
  std::size_t num_end_ = 0;
  // stack of "first element/member still to come" flags
  std::string first_;
};

// Parses a whole JSON text into a free value. Repeated keys keep the last value.
Result<Value> parse(std::string_view text);

}  // namespace voz::json
