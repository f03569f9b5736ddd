// What the interface's debug view shows of a provider call: pretty JSON with the
// prompt-bearing keys replaced by their sizes, cut at a fixed length.
#pragma once

#include <string>
#include <string_view>

#include "records/json.hpp"

namespace voz::ai {

inline constexpr std::size_t kDebugTextLimit = 12000;
inline constexpr std::string_view kTruncatedMarker = "\n... [truncated]";

// Unicode scalar values in a text (an invalid byte counts as one).
std::size_t char_count(std::string_view text);
// The first `count` characters of a text.
std::string first_chars(std::string_view text, std::size_t count);

// Texts over 12,000 characters are cut there and get the marker.
std::string truncate_debug_text(std::string_view text);
// Whether a key names a secret: it holds "key", "token", "secret" or "password" in any case.
bool is_secret_key_name(std::string_view key);
// Replaces every text, list or object under a secret's name by "[redacted]", recursively
// (numbers stay: "input_tokens" counts are no secret).
void redact_secret_values(json::Value& value);
// Replaces the values under `input`, `messages` and `prompt` by "[redacted: N]" and secrets
// as redact_secret_values does, recursively.
void redact_debug_value(json::Value& value);
std::string format_debug_json(const json::Value& value);
std::string format_redacted_request_debug_json(const json::Value& value);
// Trimmed; "(empty)" when blank; JSON shown pretty with its secrets redacted; other text shown cut.
std::string format_debug_body(std::string_view text);
// As format_debug_body, but a JSON object with an `error` key shows only that key.
std::string format_provider_response_debug_body(std::string_view text);

// The text with every occurrence of `secret` (a token or key the request carried) replaced by
// "[redacted]", for replies that echo what they were sent.
std::string scrub_secret(std::string text, std::string_view secret);

// A reply body as text: invalid UTF-8 replaced by U+FFFD.
std::string reply_text(std::string_view bytes);
// The reply text parsed as JSON; text that is not JSON gives an empty object.
json::Value parse_reply_or_empty_object(std::string_view text);

}  // namespace voz::ai
