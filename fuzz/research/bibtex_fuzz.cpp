// libFuzzer target: any bytes through the BibTeX reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "research/citation_parsers.hpp"

// Traps when a record parsed from the input comes back with an empty raw_json, which the fuzzer
// then reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& record : voz::research::parse_bibtex_records(text)) {
    if (record.raw_json.empty()) __builtin_trap();
  }
  return 0;
}
