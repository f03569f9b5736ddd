/*
 * Lets a JSON value already in memory be read like JSON text: it sorts the value into the same
 * kinds as the text cursor, so one record reader serves both sources.
 */
#include "records/record.hpp"

namespace voz::json {
std::string describe_value(const Value& v);
}

namespace voz::rec {

std::string describe_value(const Value& v) { return json::describe_value(v); }

Kind ValueCursor::kind() const {
  switch (v_->type()) {
    case Value::value_t::null:
      return Kind::Null;
    case Value::value_t::boolean:
      return Kind::Bool;
    case Value::value_t::number_unsigned:
      return Kind::UInt;
    case Value::value_t::number_integer:
      // The library may hold a non-negative number as signed: a signed 5 still counts as UInt, and
      // get_u64() converts it.
      return v_->get<std::int64_t>() >= 0 ? Kind::UInt : Kind::NegInt;
    case Value::value_t::number_float:
      return Kind::Float;
    case Value::value_t::string:
      return Kind::String;
    case Value::value_t::array:
      return Kind::Array;
    case Value::value_t::object:
      return Kind::Object;
    default:
      return Kind::Null;
  }
}

std::uint64_t ValueCursor::get_u64() const {
  if (v_->type() == Value::value_t::number_integer) return static_cast<std::uint64_t>(v_->get<std::int64_t>());
  return v_->get<std::uint64_t>();
}

}  // namespace voz::rec
