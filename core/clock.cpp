/*
 * Makes time stamps and record ids from the system clock and one atomic counter. An id joins both,
 * so two ids made in the same millisecond still differ within the process.
 */
#include "core/clock.hpp"

#include <chrono>
#include <cstdio>

namespace voz::core {

std::atomic<std::uint64_t> AI_USAGE_SEQUENCE{1};

// Relaxed order is enough: each caller gets a different number, and no other data is published
// through the counter.
std::uint64_t next_sequence() { return AI_USAGE_SEQUENCE.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t unix_millis() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t unix_seconds() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::string iso_like_from_unix(std::uint64_t s) {
  // civil-from-days on the proleptic Gregorian calendar, unsigned arithmetic throughout
  const std::uint64_t z = s / 86400 + 719468;
  // Years here start on 1 March, which puts the leap day last. For 951782400 (29 February 2000) z
  // is 730484, era 4, doe 146096, yoe 399 and doy 365.
  const std::uint64_t era = z / 146097;
  const std::uint64_t doe = z - era * 146097;
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so 11 is February. January and February belong to the next
  // calendar year: 399 + 1600 + 1 gives 2000.
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const std::uint64_t r = s % 86400;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04llu-%02llu-%02lluT%02llu:%02llu:%02lluZ", static_cast<unsigned long long>(year),
                static_cast<unsigned long long>(month), static_cast<unsigned long long>(day),
                static_cast<unsigned long long>(r / 3600), static_cast<unsigned long long>((r % 3600) / 60),
                static_cast<unsigned long long>(r % 60));
  return buf;
}

std::string created_at_iso_like() { return iso_like_from_unix(unix_seconds()); }

std::string new_record_id(std::string_view prefix) {
  const std::uint64_t seq = next_sequence();
  return std::string(prefix) + std::to_string(unix_millis()) + "_" + std::to_string(seq);
}

std::string new_ai_operation_id() { return new_record_id("op_"); }

}  // namespace voz::core
