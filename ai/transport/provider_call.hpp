// The result of a call to an AI provider: a value, or an error text together with the debug
// records of the calls made so far, so that the interface's debug view can show them.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

template <class T>
class [[nodiscard]] ProviderResult {
 public:
  ProviderResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  ProviderResult(ProviderFailure f) : v_(std::in_place_index<1>, std::move(f)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  ProviderFailure& failure() { return std::get<1>(v_); }
  const ProviderFailure& failure() const { return std::get<1>(v_); }
  const std::string& error() const { return failure().message; }

 private:
  std::variant<T, ProviderFailure> v_;
};

// Milliseconds since `start` on the steady clock.
unsigned __int128 elapsed_ms(std::chrono::steady_clock::time_point start);

}  // namespace voz::ai
