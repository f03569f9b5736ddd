// libFuzzer target: any bytes through the CSL-JSON reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "research/citation_parsers.hpp"

// Lets a parse that yields no records pass as a normal outcome, but traps on a returned record
// whose raw_json is empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto records = voz::research::parse_csl_json_records(text);
  if (records) {
    for (const auto& record : *records) {
      if (record.raw_json.empty()) __builtin_trap();
    }
  }
  return 0;
}
