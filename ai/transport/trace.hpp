// The per-project request trace .vozododer/logs/ai-provider-requests.jsonl: one line per call
// to the managed gateway's text endpoint, with the whole envelope and reply. The access token
// is never part of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "records/json.hpp"

namespace voz::ai {

struct ProviderRequestTrace {
  std::optional<std::filesystem::path> project;
  std::string operation_id;
  std::string feature;
  std::string stage;
  std::string url;
  json::Value envelope;
  std::optional<std::uint16_t> status;
  std::optional<std::string> reply_text;
  std::optional<std::string> error;
  unsigned __int128 duration_ms = 0;
};

// Appends one line; answers its "log_" id, or nothing when nothing was written. Never fails.
std::optional<std::string> append_ai_provider_request_trace(const ProviderRequestTrace& trace);

}  // namespace voz::ai
