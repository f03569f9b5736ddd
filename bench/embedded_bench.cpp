// Cost of serving one embedded interface file: the lookup by path and the decompression,
// for the largest file of the table (by original size).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "context/embedded.hpp"
#include "context/embedded_table.hpp"

namespace {

using namespace voz::context;

// Sizes come from original_sizes, which runs parallel to the entries by index, since an entry's
// own size is its stored size. On a tie the earlier entry wins; an empty table gives nullptr.
const EmbeddedFile* largest_file() {
  const EmbeddedFile* best = nullptr;
  std::size_t best_size = 0;
  for (std::size_t i = 0; i < embedded_file_count(); ++i) {
    const EmbeddedFile* f = embedded_file_at(i);
    std::size_t size = detail::kEmbeddedTable.original_sizes[i];
    if (!best || size > best_size) best = f, best_size = size;
  }
  return best;
}

// Throughput is counted in bytes served, after decompression, not in bytes stored. The path string
// is built before the loop, so its construction is not timed.
void BM_ServeLargestFile(benchmark::State& state) {
  const EmbeddedFile* largest = largest_file();
  if (!largest) {
    state.SkipWithError("the table is empty");
    return;
  }
  const std::string path(largest->path);
  std::size_t served = 0;
  for (auto _ : state) {
    const EmbeddedFile* f = find_embedded_file(path);
    auto bytes = embedded_file_bytes(*f);
    served = bytes->size();
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetLabel(path + " (" + std::to_string(largest->size) + " bytes stored, " + std::to_string(served) + " served)");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(served));
}
BENCHMARK(BM_ServeLargestFile)->Unit(benchmark::kMicrosecond);

// Times the same lookup as BM_ServeLargestFile without the decompression, so the difference
// between the two is roughly the cost of decompressing.
void BM_LookupOnly(benchmark::State& state) {
  const EmbeddedFile* largest = largest_file();
  if (!largest) {
    state.SkipWithError("the table is empty");
    return;
  }
  const std::string path(largest->path);
  for (auto _ : state) benchmark::DoNotOptimize(find_embedded_file(path));
}
BENCHMARK(BM_LookupOnly);

}  // namespace

BENCHMARK_MAIN();
