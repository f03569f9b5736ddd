// The one time stamp and the one process-wide id sequence.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace voz::core {

// One counter for the whole process, starting at 1; numbers "op_", "usage_" and "log_" ids.
extern std::atomic<std::uint64_t> AI_USAGE_SEQUENCE;

// Takes the next number of AI_USAGE_SEQUENCE.
std::uint64_t next_sequence();

// Whole seconds / milliseconds since 1970 (0 before 1970).
std::uint64_t unix_seconds();
std::uint64_t unix_millis();

// The UTC date-time of `secs` as 2026-12-12T10:05:09Z.
std::string iso_like_from_unix(std::uint64_t secs);
// The current UTC date-time to the second; a clock before 1970 gives 1970-01-01T00:00:00Z.
std::string created_at_iso_like();

// prefix + Unix milliseconds + "_" + next sequence number, for example "log_1765533909000_1".
std::string new_record_id(std::string_view prefix);
// A new AI operation id: "op_" + milliseconds + "_" + sequence.
std::string new_ai_operation_id();

}  // namespace voz::core
