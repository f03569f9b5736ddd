#include "ai/transport/debug_text.hpp"

#include "core/text_util.hpp"

namespace voz::ai {

std::size_t char_count(std::string_view s) {
  std::size_t i = 0, n = 0;
  while (i < s.size()) {
    txt::next_code_point(s, i);
    ++n;
  }
  return n;
}

std::string first_chars(std::string_view s, std::size_t count) {
  std::size_t i = 0, n = 0;
  while (i < s.size() && n < count) {
    txt::next_code_point(s, i);
    ++n;
  }
  return std::string(s.substr(0, i));
}

std::string truncate_debug_text(std::string_view text) {
  std::string head = first_chars(text, kDebugTextLimit);
  if (head.size() == text.size()) return head;
  return head + std::string(kTruncatedMarker);
}

namespace {

std::size_t redacted_size(const json::Value& v) {
  if (v.is_string()) return char_count(v.get_ref<const std::string&>());
  if (v.is_array() || v.is_object()) return v.size();
  return 0;
}

}  // namespace

bool is_secret_key_name(std::string_view key) {
  std::string lower(key);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view part : {"key", "token", "secret", "password"})
    if (lower.find(part) != std::string::npos) return true;
  return false;
}

void redact_secret_values(json::Value& value) {
  if (value.is_array()) {
    for (auto& e : value) redact_secret_values(e);
    return;
  }
  if (!value.is_object()) return;
  for (auto& [k, v] : value.items()) {
    // counts such as "input_tokens" tell nothing; a text or structure under a secret's name may
    if (is_secret_key_name(k) && (v.is_string() || v.is_object() || v.is_array()))
      v = "[redacted]";
    else
      redact_secret_values(v);
  }
}

void redact_debug_value(json::Value& value) {
  if (value.is_array()) {
    for (auto& e : value) redact_debug_value(e);
    return;
  }
  if (!value.is_object()) return;
  for (const char* key : {"input", "messages", "prompt"}) {
    auto it = value.find(key);
    if (it != value.end()) *it = "[redacted: " + std::to_string(redacted_size(*it)) + "]";
  }
  for (auto& [k, v] : value.items()) redact_debug_value(v);
  redact_secret_values(value);
}

std::string format_debug_json(const json::Value& value) { return truncate_debug_text(json::to_pretty(value)); }

std::string format_redacted_request_debug_json(const json::Value& value) {
  json::Value copy = value;
  redact_debug_value(copy);
  return format_debug_json(copy);
}

namespace {

std::string format_body(std::string_view text, bool error_only) {
  std::string_view t = txt::trim(text);
  if (t.empty()) return "(empty)";
  auto parsed = json::parse(t);
  if (!parsed) return truncate_debug_text(t);
  json::Value& v = *parsed;
  redact_secret_values(v);
  if (error_only && v.is_object()) {
    auto it = v.find("error");
    if (it != v.end()) {
      json::Value only = json::Value::object();
      only["error"] = *it;
      return format_debug_json(only);
    }
  }
  return format_debug_json(v);
}

}  // namespace

std::string format_debug_body(std::string_view text) { return format_body(text, false); }
std::string format_provider_response_debug_body(std::string_view text) { return format_body(text, true); }

std::string scrub_secret(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  std::size_t at = 0;
  while ((at = text.find(secret, at)) != std::string::npos) {
    text.replace(at, secret.size(), "[redacted]");
    at += 10;
  }
  return text;
}

std::string reply_text(std::string_view bytes) {
  return txt::is_valid_utf8(bytes) ? std::string(bytes) : txt::lossy_utf8(bytes);
}

json::Value parse_reply_or_empty_object(std::string_view text) {
  auto parsed = json::parse(text);
  return parsed ? std::move(parsed).value() : json::Value::object();
}

}  // namespace voz::ai
