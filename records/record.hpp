// Record declarations and the one reader and writer that every record goes through.
//
// A record is a plain struct plus one declaration of its fields, in declaration order:
//
//   struct SaveMarkdownDocumentRequest {
//     std::string projectPath;
//     std::string relativePath;
//     std::string markdown;
//   };
//   VOZ_RECORD(SaveMarkdownDocumentRequest,
//              VOZ_REQ(projectPath), VOZ_REQ(relativePath), VOZ_REQ(markdown))
//
// The declaration sits in the same namespace as the struct. Field forms:
//   VOZ_REQ(m)            required
//   VOZ_OPT(m)            optional (member is std::optional<X>): absent or null gives none
//   VOZ_OPT_DEF(m)        optional, and may be left off the end of the array form
//   VOZ_DEF(m, d)         defaulted: d is a value or a function returning one; null refused
//   ::voz::rec::req("key", &T::member) etc. when the key differs from the member name;
//   .with_alias("other"), .omit_when_none(), .as_usize() refine a field.
// Kinds follow the member's type: std::string, bool, std::uint16_t, std::uint32_t,
// std::uint64_t (".as_usize()" for machine-size counts), std::int32_t, std::int64_t, double,
// float, unsigned __int128 ("u128"), std::vector<X>, std::map<std::string, X>,
// std::optional<X>, json::Value (any JSON value), another record, or an enumeration
// declared with VOZ_ENUM.
// shape_of<X>() describes any of these kinds from the same declaration (the fields, what the
// reader may go without and what the writer may leave out), for the page's contract.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/json.hpp"
#include "records/result.hpp"

namespace voz::rec {

using json::Value;

// How the reader treats a field that is missing. In the object form Optional and OptionalDefaulted
// both give an empty member; they differ in the array form, where a missing Optional field fails
// and an OptionalDefaulted one is filled in.
enum class Presence { Required, Optional, OptionalDefaulted, Defaulted };

// Ties a JSON key to a member pointer. M picks the branch of read_kind, write_kind and shape_of at
// compile time, so the member's type and its JSON form can't drift apart.
template <class T, class M>
struct FieldDef {
  using Owner = T;
  using Member = M;
  // A view that owns nothing: the text must outlive the field tuple, which is static in
  // VOZ_RECORD, so pass string literals. The same holds for alias.
  std::string_view key;
  M T::*member;
  Presence presence = Presence::Required;
  std::function<M()> make_default;
  // Second key that the object reader accepts; the writers use key. Giving both in one object
  // fails as a duplicate field.
  std::string_view alias;
  bool omit_none = false;
  // Changes the word in error messages from u64 to usize; the accepted range stays the same.
  bool usize = false;

  FieldDef with_alias(std::string_view a) const {
    FieldDef c = *this;
    c.alias = a;
    return c;
  }
  FieldDef omit_when_none() const {
    FieldDef c = *this;
    c.omit_none = true;
    return c;
  }
  FieldDef as_usize() const {
    FieldDef c = *this;
    c.usize = true;
    return c;
  }
};

template <class T, class M>
FieldDef<T, M> req(std::string_view key, M T::*m) {
  return FieldDef<T, M>{key, m, Presence::Required, {}, {}, false, false};
}
template <class T, class M>
FieldDef<T, M> opt(std::string_view key, M T::*m) {
  return FieldDef<T, M>{key, m, Presence::Optional, {}, {}, false, false};
}
template <class T, class M>
FieldDef<T, M> opt_def(std::string_view key, M T::*m) {
  return FieldDef<T, M>{key, m, Presence::OptionalDefaulted, [] { return M{}; }, {}, false, false};
}
template <class T, class M, class D>
FieldDef<T, M> def(std::string_view key, M T::*m, D d) {
  std::function<M()> make;
  // d is copied into the closure, and a callable is invoked anew for each record that lacks the
  // field. With d = 5 an absent key gives M(5); with a function f it gives M(f()).
  if constexpr (std::is_invocable_v<D>) {
    make = [d] { return M(d()); };
  } else {
    make = [d] { return M(d); };
  }
  return FieldDef<T, M>{key, m, Presence::Defaulted, std::move(make), {}, false, false};
}

// ---- declarations --------------------------------------------------------

template <class T>
concept Record = requires(const T* p) {
  // Found by argument-dependent lookup on the pointer type, which is why the declaration has to
  // sit in the struct's own namespace.
  voz_record_fields(p);
  voz_record_name(p);
};

template <class E>
concept Enumeration = std::is_enum_v<E> && requires(const E* p) {
  voz_enum_values(p);
};

template <class T>
const auto& fields_of() {
  // The null pointer just selects the overload and is not dereferenced. The result refers to a
  // function-local static tuple, so callers may keep it by reference.
  return voz_record_fields(static_cast<const T*>(nullptr));
}
template <class T>
std::string_view name_of() {
  return voz_record_name(static_cast<const T*>(nullptr));
}

// ---- reading -------------------------------------------------------------

using json::Kind;
using json::ReadFailure;
using json::TextCursor;

std::string describe_value(const Value& v);

// Pull reader over an in-memory JSON value, with the same surface as TextCursor.
class ValueCursor {
 public:
  // Keeps a pointer, not a copy: v must outlive the cursor and must not be a temporary.
  explicit ValueCursor(const Value& v) : v_(&v) {}
  Kind kind() const;
  // Test kind() first: on another type the library throws its own exception, which read_value does
  // not catch.
  bool get_bool() const { return v_->get<bool>(); }
  std::uint64_t get_u64() const;
  std::int64_t get_i64() const { return v_->get<std::int64_t>(); }
  double get_f64() const { return v_->get<double>(); }
  std::string get_string() const { return v_->get<std::string>(); }
  std::string get_number_text() const { return v_->dump(); }
  // Nothing to consume here: each member and element gets a cursor of its own, so an unread value
  // can't upset the next one as it would in text.
  void get_null() const {}
  void skip() const {}
  Value get_any() const { return *v_; }
  std::string describe() const { return describe_value(*v_); }
  [[noreturn]] void fail(const std::string& message) const { throw ReadFailure{message}; }
  [[noreturn]] void fail_at_peek(const std::string& message) const { throw ReadFailure{message}; }
  // Tells read_kind whether a large number still has its digits. A Float held in memory is already
  // a double, so it can't be relied on for an exact u128.
  bool text_mode() const { return false; }
  const Value& value() const { return *v_; }

 private:
  const Value* v_;
};

// f gets the same cursor and must consume exactly one value, by reading or skipping it, before it
// returns; next_key() carries on from there. The key view points at a reused buffer, so copy it to
// keep it past the call.
template <class F>
void for_each_member(TextCursor& c, F&& f) {
  c.begin_object();
  std::string key;
  while (c.next_key(key)) f(std::string_view(key), c);
}
template <class F>
void for_each_member(ValueCursor& c, F&& f) {
  // get_ref throws a library exception unless the value is an object, so kind() must be checked
  // first. The library's default object is a sorted map: members arrive in byte order and keys are
  // unique.
  const auto& obj = c.value().get_ref<const Value::object_t&>();
  for (const auto& [k, v] : obj) {
    ValueCursor child(v);
    f(std::string_view(k), child);
  }
}
// f(index, cursor) -> bool: false stops before the element is read (it is then left unread)
template <class F>
std::size_t for_each_element(TextCursor& c, F&& f) {
  c.begin_array();
  std::size_t i = 0;
  while (c.next_element()) {
    f(i, c);
    ++i;
  }
  return i;
}
template <class F>
std::size_t for_each_element(ValueCursor& c, F&& f) {
  const auto& arr = c.value().get_ref<const Value::array_t&>();
  std::size_t i = 0;
  for (const auto& v : arr) {
    ValueCursor child(v);
    f(i, child);
    ++i;
  }
  return i;
}
inline std::size_t array_length(ValueCursor& c) { return c.value().size(); }

// Passed down unchanged through optionals, lists and maps, so that a list of std::uint64_t marked
// as_usize() reports usize for its elements too.
struct ReadOpts {
  bool usize = false;
};

template <class C>
[[noreturn]] void invalid_type(C& c, std::string_view expected) {
  std::string found = c.describe();
  c.fail("invalid type: " + found + ", expected " + std::string(expected));
}

template <class T, class C>
void read_record(T& out, C& c);

template <class I>
constexpr std::string_view int_word(bool usize) {
  if (std::is_same_v<I, std::uint64_t> && usize) return "usize";
  if (std::is_same_v<I, std::uint8_t>) return "u8";
  if (std::is_same_v<I, std::uint16_t>) return "u16";
  if (std::is_same_v<I, std::uint32_t>) return "u32";
  if (std::is_same_v<I, std::uint64_t>) return "u64";
  if (std::is_same_v<I, std::int32_t>) return "i32";
  if (std::is_same_v<I, std::int64_t>) return "i64";
  return "integer";
}

template <class T>
struct is_optional : std::false_type {};
template <class X>
struct is_optional<std::optional<X>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class X, class A>
struct is_vector<std::vector<X, A>> : std::true_type {};
template <class T>
struct is_text_map : std::false_type {};
template <class X>
struct is_text_map<std::map<std::string, X>> : std::true_type {};

template <Enumeration E>
std::string enum_expected_list() {
  const auto& vals = voz_enum_values(static_cast<const E*>(nullptr));
  if (vals.size() == 1) return "`" + std::string(vals[0].second) + "`";
  if (vals.size() == 2) return "`" + std::string(vals[0].second) + "` or `" + std::string(vals[1].second) + "`";
  std::string s = "one of ";
  for (std::size_t i = 0; i < vals.size(); ++i) {
    if (i) s += ", ";
    s += "`" + std::string(vals[i].second) + "`";
  }
  return s;
}

template <Enumeration E, class C>
E enum_from_name(C& c, const std::string& name) {
  for (const auto& [v, n] : voz_enum_values(static_cast<const E*>(nullptr)))
    if (n == name) return v;
  c.fail("unknown variant `" + name + "`, expected " + enum_expected_list<E>());
}

// Reads one value of the member's kind.
template <class M, class C>
void read_kind(M& out, C& c, ReadOpts o = {}) {
  // Branch order counts: bool and, with GNU extensions, unsigned __int128 are integral types too,
  // so they must be tested before the general integer branch. Where a branch needs a certain kind,
  // kind() comes before the get call, because it classifies the value that the get call then
  // takes.
  if constexpr (std::is_same_v<M, std::string>) {
    if (c.kind() != Kind::String) invalid_type(c, "a string");
    out = c.get_string();
  } else if constexpr (std::is_same_v<M, bool>) {
    if (c.kind() != Kind::Bool) invalid_type(c, "a boolean");
    out = c.get_bool();
  } else if constexpr (std::is_floating_point_v<M>) {
    Kind k = c.kind();
    if (k != Kind::UInt && k != Kind::NegInt && k != Kind::Float)
      invalid_type(c, std::is_same_v<M, float> ? "f32" : "f64");
    out = static_cast<M>(c.get_f64());
  } else if constexpr (std::is_same_v<M, unsigned __int128>) {
    // beyond 64 bits the text is the only exact form: plain digits, no sign, fraction or exponent
    Kind k = c.kind();
    if (k == Kind::UInt) {
      out = c.get_u64();
    } else if (k == Kind::Float && c.text_mode()) {
      // describe() consumes the number, so look at its text first
      std::string digits = c.get_number_text();
      const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
      unsigned __int128 v = 0;
      bool ok = !digits.empty();
      for (char ch : digits) {
        const unsigned d = static_cast<unsigned>(ch - '0');
        // The bound is rearranged from v * 10 + d <= max so that it can't overflow itself. The
        // largest value has 39 digits and ends in 5: with v at its first 38 digits a last digit 5
        // passes, while 6 makes (max - 6) / 10 one smaller than v and fails.
        if (ch < '0' || ch > '9' || v > (max - d) / 10) {
          ok = false;
          break;
        }
        v = v * 10 + d;
      }
      if (!ok)
        c.fail("invalid type: floating point `" + json::format_f64(std::strtod(digits.c_str(), nullptr)) +
               "`, expected u128");
      out = v;
    } else if (k == Kind::NegInt) {
      c.fail("invalid value: integer `" + std::to_string(c.get_i64()) + "`, expected u128");
    } else {
      invalid_type(c, "u128");
    }
  } else if constexpr (std::is_integral_v<M>) {
    const std::string_view word = int_word<M>(o.usize);
    Kind k = c.kind();
    if (k == Kind::UInt) {
      std::uint64_t v = c.get_u64();
      // Compared as 64-bit values before the cast, which would otherwise wrap: for std::uint16_t
      // 65535 passes and 65536 fails instead of becoming 0.
      if (v > static_cast<std::uint64_t>(std::numeric_limits<M>::max()))
        c.fail("invalid value: integer `" + std::to_string(v) + "`, expected " + std::string(word));
      out = static_cast<M>(v);
    } else if (k == Kind::NegInt) {
      std::int64_t v = c.get_i64();
      if constexpr (std::is_unsigned_v<M>) {
        c.fail("invalid value: integer `" + std::to_string(v) + "`, expected " + std::string(word));
      } else {
        if (v < static_cast<std::int64_t>(std::numeric_limits<M>::min()))
          c.fail("invalid value: integer `" + std::to_string(v) + "`, expected " + std::string(word));
        out = static_cast<M>(v);
      }
    } else {
      // A Float ends here even when it has no fraction: 2.0 is not accepted for an integer.
      invalid_type(c, word);
    }
  } else if constexpr (std::is_same_v<M, Value>) {
    // Null is a normal value here, so a required field of this type must be present but may be
    // null.
    out = c.get_any();
  } else if constexpr (is_optional<M>::value) {
    if (c.kind() == Kind::Null) {
      // Null has to be consumed in text before returning, or the walk would meet it again as
      // leftover input.
      c.get_null();
      out.reset();
      return;
    }
    typename M::value_type v{};
    read_kind(v, c, o);
    out = std::move(v);
  } else if constexpr (is_vector<M>::value) {
    if (c.kind() != Kind::Array) invalid_type(c, "a sequence");
    out.clear();
    for_each_element(c, [&](std::size_t, C& e) {
      typename M::value_type v{};
      read_kind(v, e, o);
      out.push_back(std::move(v));
    });
  } else if constexpr (is_text_map<M>::value) {
    if (c.kind() != Kind::Object) invalid_type(c, "a map");
    out.clear();
    for_each_member(c, [&](std::string_view key, C& e) {
      typename M::mapped_type v{};
      read_kind(v, e, o);
      // A key repeated in the text overwrites the earlier entry, so the last one wins. A record,
      // by contrast, refuses a repeated field.
      out.insert_or_assign(std::string(key), std::move(v));
    });
  } else if constexpr (Enumeration<M>) {
    // Two spellings are accepted: the bare name, or a map of one key whose value is null, as in
    // {"before": null}.
    Kind k = c.kind();
    if (k == Kind::String) {
      out = enum_from_name<M>(c, c.get_string());
      return;
    }
    if (k != Kind::Object) invalid_type(c, "string or map");
    // The size is known up front in memory, so a wrong one is reported before the names are looked
    // up. Without this an unknown first name would be reported instead.
    if constexpr (std::is_same_v<C, ValueCursor>) {
      if (c.value().size() != 1) c.fail("invalid value: map, expected map with a single key");
    }
    int count = 0;
    for_each_member(c, [&](std::string_view key, C& v) {
      if (++count > 1) c.fail("invalid value: map, expected map with a single key");
      out = enum_from_name<M>(c, std::string(key));
      if (v.kind() != Kind::Null) invalid_type(v, "unit");
      v.get_null();
    });
    if (count == 0) c.fail("invalid value: map, expected map with a single key");
  } else {
    static_assert(Record<M>, "not a declared record, enumeration or known kind");
    read_record(out, c);
  }
}

// Calls f(field, index) for every field of the tuple.
template <class Tuple, class F>
void each_field(const Tuple& t, F&& f) {
  // The comma fold runs f in declaration order, and f must be generic because field types differ.
  // There is no early exit, so callers skip unwanted fields with their own test.
  std::apply(
      [&](const auto&... fs) {
        std::size_t i = 0;
        (f(fs, i++), ...);
      },
      t);
}

template <class T, class C>
void read_record_object(T& out, C& c) {
  const auto& fields = fields_of<T>();
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  // One flag per field; a zero-length array is not allowed, so a record with no fields gets one
  // spare entry.
  bool set[n == 0 ? 1 : n] = {};
  for_each_member(c, [&](std::string_view key, C& v) {
    bool matched = false;
    each_field(fields, [&](const auto& f, std::size_t i) {
      // matched stops later fields once one has taken the value, which in text can be consumed
      // just once.
      if (matched || (f.key != key && (f.alias.empty() || f.alias != key))) return;
      matched = true;
      // Catches a key repeated in text, and a key given next to its alias from either source.
      if (set[i]) c.fail("duplicate field `" + std::string(f.key) + "`");
      read_kind(out.*(f.member), v, ReadOpts{f.usize});
      set[i] = true;
    });
    // Unknown keys are ignored, but their value must still be consumed in text for next_key() to
    // find the following member.
    if (!matched) v.skip();
  });
  each_field(fields, [&](const auto& f, std::size_t i) {
    if (set[i]) return;
    switch (f.presence) {
      case Presence::Required:
        c.fail("missing field `" + std::string(f.key) + "`");
      case Presence::Optional:
      case Presence::OptionalDefaulted:
        out.*(f.member) = {};
        break;
      case Presence::Defaulted:
        out.*(f.member) = f.make_default();
        break;
    }
  });
}

// Values are matched to fields by position, so reordering a declaration changes what the array
// form means.
template <class T, class C>
void read_record_array(T& out, C& c) {
  const auto& fields = fields_of<T>();
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  std::size_t given = 0;
  if constexpr (std::is_same_v<C, ValueCursor>) {
    if (array_length(c) > n)
      c.fail("invalid length " + std::to_string(array_length(c)) + ", expected fewer elements in array");
  }
  given = for_each_element(c, [&](std::size_t idx, C& e) {
    if (idx >= n) e.fail_at_peek("trailing characters");
    // Turns the run-time index into a compile-time field: the whole tuple is visited and one
    // member is read.
    each_field(fields, [&](const auto& f, std::size_t i) {
      if (i == idx) read_kind(out.*(f.member), e, ReadOpts{f.usize});
    });
  });
  each_field(fields, [&](const auto& f, std::size_t i) {
    if (i < given) return;
    // Unlike in an object, a plain Optional field can't be left off here; the array must hold null
    // for it.
    if (f.presence == Presence::Defaulted || f.presence == Presence::OptionalDefaulted) {
      using M = typename std::remove_cvref_t<decltype(f)>::Member;
      out.*(f.member) = f.presence == Presence::Defaulted ? f.make_default() : M{};
      return;
    }
    // i is the index of the first field that can't be filled, not the number of values given: with
    // one value given, a defaulted second field and a required third, the message says 2.
    c.fail("invalid length " + std::to_string(i) + ", expected struct " + std::string(name_of<T>()) + " with " +
           std::to_string(n) + (n == 1 ? " element" : " elements"));
  });
}

template <class T, class C>
void read_record(T& out, C& c) {
  Kind k = c.kind();
  if (k == Kind::Object) return read_record_object(out, c);
  if (k == Kind::Array) return read_record_array(out, c);
  invalid_type(c, "struct " + std::string(name_of<T>()));
}

// Reads any declared kind (a record, a list of records, a text, ...) from a JSON value.
template <class T>
Result<T> read_value(const Value& v) {
  try {
    T out{};
    ValueCursor c(v);
    read_kind(out, c);
    return out;
  } catch (const ReadFailure& f) {
    return err(f.message);
  }
}

// Reads any declared kind straight from JSON text; messages carry the line and column.
template <class T>
Result<T> read_text(std::string_view text) {
  try {
    T out{};
    TextCursor c(text);
    read_kind(out, c);
    // Without this call, text after the first value, as in {} x, would go unnoticed.
    c.finish();
    return out;
  } catch (const ReadFailure& f) {
    return err(f.message);
  }
}

// ---- writing -------------------------------------------------------------

struct Null {};  // the answer `null`

// The view points into the static table of the declaration. A value missing from the table gives
// an empty name, which write_kind then puts out as an empty string.
template <Enumeration E>
std::string_view enum_name(E v) {
  for (const auto& [e, n] : voz_enum_values(static_cast<const E*>(nullptr)))
    if (e == v) return n;
  return {};
}

template <class M>
bool is_none(const M& v) {
  if constexpr (is_optional<M>::value)
    return !v.has_value();
  else
    return false;
}

// Writes one value of any declared kind; indent < 0 gives the compact form.
template <class M>
void write_kind(std::string& out, const M& v, int indent, int level) {
  if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::string_view>) {
    json::write_string(out, v);
  } else if constexpr (std::is_same_v<M, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<M, double>) {
    json::write_f64(out, v);
  } else if constexpr (std::is_same_v<M, float>) {
    json::write_f32(out, v);
  } else if constexpr (std::is_same_v<M, unsigned __int128>) {
    json::write_u128(out, v);
  } else if constexpr (std::is_integral_v<M>) {
    if constexpr (std::is_signed_v<M>)
      json::write_i64(out, static_cast<std::int64_t>(v));
    else
      json::write_u64(out, static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_same_v<M, Value>) {
    json::write_value(out, v, indent, level);
  } else if constexpr (std::is_same_v<M, Null>) {
    out += "null";
  } else if constexpr (is_optional<M>::value) {
    // A missing value in a list or map is written as null; leaving the key out is possible for
    // record fields alone, and is decided in the record branch.
    if (!v)
      out += "null";
    else
      write_kind(out, *v, indent, level);
  } else if constexpr (is_vector<M>::value) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out.push_back(',');
      if (indent >= 0) json::newline_indent(out, indent, level + 1);
      write_kind(out, v[i], indent, level + 1);
    }
    if (indent >= 0) json::newline_indent(out, indent, level);
    out.push_back(']');
  } else if constexpr (is_text_map<M>::value) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    out.push_back('{');
    bool first = true;
    for (const auto& [k, x] : v) {
      if (!first) out.push_back(',');
      first = false;
      if (indent >= 0) json::newline_indent(out, indent, level + 1);
      json::write_string(out, k);
      out += indent >= 0 ? ": " : ":";
      write_kind(out, x, indent, level + 1);
    }
    if (indent >= 0) json::newline_indent(out, indent, level);
    out.push_back('}');
  } else if constexpr (Enumeration<M>) {
    json::write_string(out, enum_name(v));
  } else {
    static_assert(Record<M>, "not a declared record, enumeration or known kind");
    out.push_back('{');
    bool first = true;
    each_field(fields_of<M>(), [&](const auto& f, std::size_t) {
      const auto& m = v.*(f.member);
      if (f.omit_none && is_none(m)) return;
      if (!first) out.push_back(',');
      first = false;
      if (indent >= 0) json::newline_indent(out, indent, level + 1);
      json::write_string(out, f.key);
      out += indent >= 0 ? ": " : ":";
      write_kind(out, m, indent, level + 1);
    });
    // first is still true when there are no fields or all were left out; the result is then {}
    // without a line break.
    if (!first && indent >= 0) json::newline_indent(out, indent, level);
    out.push_back('}');
  }
}

// Compact text: answers to the interface and JSON Lines.
template <class T>
std::string to_compact(const T& v) {
  std::string out;
  write_kind(out, v, -1, 0);
  return out;
}

// Two-space indented text: JSON files (the caller adds a trailing line feed where wanted).
template <class T>
std::string to_pretty(const T& v) {
  std::string out;
  write_kind(out, v, 2, 0);
  return out;
}

// ---- conversion to a JSON value (objects then hold their keys in byte order) ----

template <class M>
Value to_value(const M& v) {
  using D = std::remove_cvref_t<M>;
  if constexpr (std::is_same_v<D, Value>) {
    return v;
  } else if constexpr (std::is_same_v<D, Null>) {
    return Value();
  } else if constexpr (std::is_same_v<D, unsigned __int128>) {
    // Up to 18446744073709551615 the value stays exact; above that a double is stored, and reading
    // it back into a u128 is refused, because the in-memory cursor sees a Float.
    if (v <= std::numeric_limits<std::uint64_t>::max()) return Value(static_cast<std::uint64_t>(v));
    return Value(static_cast<double>(v));
  } else if constexpr (std::is_same_v<D, float>) {
    // Widening keeps the float's exact value, so 0.1f prints as 0.10000000149011612 from here,
    // whereas write_kind gives the shortest float text.
    return Value(static_cast<double>(v));
  } else if constexpr (Enumeration<D>) {
    return Value(std::string(enum_name(v)));
  } else if constexpr (Record<D>) {
    Value obj = Value::object();
    each_field(fields_of<D>(), [&](const auto& f, std::size_t) {
      const auto& m = v.*(f.member);
      if (f.omit_none && is_none(m)) return;
      obj[std::string(f.key)] = to_value(m);
    });
    return obj;
  } else if constexpr (requires {
                         v.has_value();
                         *v;
                       }) {
    return v ? to_value(*v) : Value();
  } else if constexpr (requires { typename D::mapped_type; }) {
    Value obj = Value::object();
    for (const auto& [k, x] : v) obj[k] = to_value(x);
    return obj;
  } else if constexpr (requires {
                         v.begin();
                         v.size();
                       } &&
                       !std::is_convertible_v<D, std::string_view>) {
    // Takes containers by their shape, not by name, so it also serves ones that write_kind doesn't
    // know. Strings have begin() and size() as well; the string_view test keeps them out of here.
    Value arr = Value::array();
    for (const auto& x : v) arr.push_back(to_value(x));
    return arr;
  } else {
    return Value(v);
  }
}

// ---- describing ------------------------------------------------------------
// The shape of any declared kind, made from the same field declarations as the reader and the
// writer, for tools that state the records in another language (the page's contract).

struct RecordShape;

struct TypeShape {
  enum class Kind { Text, Bool, Number, Any, Null, Optional, List, Map, Record, Enum };
  Kind kind = Kind::Any;
  std::vector<TypeShape> of;                  // Optional, List, Map: the element's shape
  // A function pointer instead of the shape itself, so that a record which contains itself does
  // not expand without end.
  const RecordShape& (*record)() = nullptr;   // Record: its shape, made on first use
  std::string_view name;                      // Record, Enum: the declared name
  std::vector<std::string_view> values;       // Enum: the names, in declaration order
};

// Aliases and default values are not carried over, so a tool sees the main key and that a default
// exists, but not which.
struct FieldShape {
  std::string_view key;
  TypeShape type;
  Presence presence = Presence::Required;  // what the reader takes
  bool omit_none = false;                  // what the writer may leave out
};

struct RecordShape {
  std::string_view name;
  std::vector<FieldShape> fields;
};

template <class M>
TypeShape shape_of();

template <Record T>
const RecordShape& record_shape() {
  // a record that holds itself only refers to this function, so its shape is made once
  static const RecordShape shape = [] {
    RecordShape s;
    s.name = name_of<T>();
    each_field(fields_of<T>(), [&](const auto& f, std::size_t) {
      using M = typename std::remove_cvref_t<decltype(f)>::Member;
      FieldShape field;
      field.key = f.key;
      field.type = shape_of<M>();
      field.presence = f.presence;
      field.omit_none = f.omit_none;
      s.fields.push_back(std::move(field));
    });
    return s;
  }();
  return shape;
}

template <class M>
TypeShape shape_of() {
  using K = TypeShape::Kind;
  TypeShape t;
  if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::string_view>) {
    t.kind = K::Text;
  } else if constexpr (std::is_same_v<M, bool>) {
    t.kind = K::Bool;
  } else if constexpr (std::is_arithmetic_v<M> || std::is_same_v<M, unsigned __int128>) {
    t.kind = K::Number;
  } else if constexpr (std::is_same_v<M, Value>) {
    t.kind = K::Any;
  } else if constexpr (std::is_same_v<M, Null>) {
    t.kind = K::Null;
  } else if constexpr (is_optional<M>::value) {
    t.kind = K::Optional;
    t.of.push_back(shape_of<typename M::value_type>());
  } else if constexpr (is_vector<M>::value) {
    t.kind = K::List;
    t.of.push_back(shape_of<typename M::value_type>());
  } else if constexpr (is_text_map<M>::value) {
    t.kind = K::Map;
    t.of.push_back(shape_of<typename M::mapped_type>());
  } else if constexpr (Enumeration<M>) {
    t.kind = K::Enum;
    t.name = voz_enum_name(static_cast<const M*>(nullptr));
    for (const auto& [v, n] : voz_enum_values(static_cast<const M*>(nullptr))) t.values.push_back(n);
  } else {
    static_assert(Record<M>, "not a declared record, enumeration or known kind");
    t.kind = K::Record;
    // Takes the address without calling it; calling here would re-enter the static initialiser for
    // a record that holds itself.
    t.record = &record_shape<M>;
    t.name = name_of<M>();
  }
  return t;
}

}  // namespace voz::rec

// T is the alias that the field macros rely on. The tuple is built on the first call and, as the
// function is inline, one copy is shared by the source files that include the declaration.
#define VOZ_RECORD(Type, ...)                                \
  inline const auto& voz_record_fields(const Type*) {        \
    using T [[maybe_unused]] = Type;                         \
    static const auto fields = std::make_tuple(__VA_ARGS__); \
    return fields;                                           \
  }                                                          \
  inline constexpr std::string_view voz_record_name(const Type*) { return #Type; }

// The member's name doubles as the JSON key, so renaming a member changes the format unless the
// field is declared with req() and the old key. The macro needs T to name the record, as it does
// inside VOZ_RECORD.
#define VOZ_REQ(m) ::voz::rec::req(#m, &T::m)
#define VOZ_OPT(m) ::voz::rec::opt(#m, &T::m)
#define VOZ_OPT_DEF(m) ::voz::rec::opt_def(#m, &T::m)
// A comma in d outside parentheses splits it into more macro arguments, so wrap such a default in
// parentheses or name a function.
#define VOZ_DEF(m, d) ::voz::rec::def(#m, &T::m, d)

// VOZ_ENUM(ManuscriptDropPosition, {ManuscriptDropPosition::Before, "before"}, ...)
#define VOZ_ENUM(Type, ...)                                                                   \
  inline const std::vector<std::pair<Type, std::string_view>>& voz_enum_values(const Type*) { \
    static const std::vector<std::pair<Type, std::string_view>> values{__VA_ARGS__};          \
    return values;                                                                            \
  }                                                                                           \
  inline constexpr std::string_view voz_enum_name(const Type*) { return #Type; }
