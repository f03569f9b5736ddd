// Reading members of the services' JSON replies, any of which may be missing or of another
// type than documented.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/json.hpp"

namespace voz::ai {

// The member `key` of an object; null when `obj` is no object or has no such member.
inline const json::Value& member(const json::Value& obj, std::string_view key) {
  static const json::Value null;
  if (!obj.is_object()) return null;
  auto it = obj.find(key);
  return it == obj.end() ? null : *it;
}

// The text at `key`; none when it is missing or no string.
inline std::optional<std::string> text_at(const json::Value& obj, std::string_view key) {
  const json::Value& v = member(obj, key);
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

}  // namespace voz::ai
