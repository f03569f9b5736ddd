// The result of a call to an AI provider: a value, or an error text together with the debug
// records of the calls made so far, so that the interface's debug view can show them.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "records/result.hpp"
#include "records/results/ai.hpp"

namespace voz::ai {

using DebugCalls = std::vector<records::AIProviderDebugCall>;

struct ProviderFailure {
  std::string message;
  DebugCalls debug_calls;
  // The `code` of the provider's error object when the reply carried one
  // ("previous_response_not_found", "rate_limit_exceeded", ...); empty otherwise.
  std::string error_code = {};
};

// The shared Result whose error keeps the provider's debug records; VOZ_TRY and VOZ_CHECK pass
// them on to a caller of the same kind, and the text alone to any other.
template <class T>
using ProviderResult = Result<T, ProviderFailure>;

// Milliseconds since `start` on the steady clock.
unsigned __int128 elapsed_ms(std::chrono::steady_clock::time_point start);

}  // namespace voz::ai
