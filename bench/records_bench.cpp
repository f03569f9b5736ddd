// Reading and writing a document-save request with a 1 MB Markdown field through the record
// layer, against a plain nlohmann parse and dump of the same text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>

#include "records/record.hpp"
#include "records/requests/project.hpp"

namespace {

using voz::records::SaveMarkdownDocumentRequest;

// Built once, on first use, so all three benchmarks work on the identical text and its
// construction stays outside their loops.
const std::string& request_text() {
  static const std::string text = [] {
    // The standard fixes this generator's output for a given seed. Taking remainders instead of
    // using a distribution class keeps the text the same on every standard library.
    std::mt19937 rng(42);
    // Quotes, tabs and line breaks need escaping in JSON, and the dash and accented letter take
    // several bytes in UTF-8, so both reading and writing meet more than plain ASCII. The 14 below
    // must match the number of entries.
    const char* words[] = {"the", "quiet",  "harbour", "lantern", "said",  "Mira", "—",
                           "and", "\"no\"", "élan",    "river",   "glass", "\t",   "night"};
    std::string md = "---\ntitle: \"Chapter 1\"\n---\n\n# Chapter 1\n\n";
    while (md.size() < 1'000'000) {
      md += words[rng() % 14];
      md += (rng() % 12 == 0) ? "\n\n" : " ";
    }
    SaveMarkdownDocumentRequest r{"/home/author/Books/The Harbour", "manuscript/act-1/chapter-01.md", md, std::nullopt};
    return voz::rec::to_compact(r);
  }();
  return text;
}

// Takes the long way: text to a generic value, value to the typed request, request back to text.
void RecordLayer_ValuePath(benchmark::State& state) {
  const std::string& text = request_text();
  for (auto _ : state) {
    auto v = voz::json::parse(text);
    auto r = voz::rec::read_value<SaveMarkdownDocumentRequest>(*v);
    std::string out = voz::rec::to_compact(*r);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Reads the typed request from the text in one call, without the separate generic value of
// RecordLayer_ValuePath.
void RecordLayer_TextPath(benchmark::State& state) {
  const std::string& text = request_text();
  for (auto _ : state) {
    auto r = voz::rec::read_text<SaveMarkdownDocumentRequest>(text);
    std::string out = voz::rec::to_compact(*r);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The baseline for both ratios: it parses and dumps, but fills no typed request.
void Nlohmann_ParseDump(benchmark::State& state) {
  const std::string& text = request_text();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    std::string out = v.dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(Nlohmann_ParseDump)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordLayer_ValuePath)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordLayer_TextPath)->Unit(benchmark::kMillisecond);

// Collects each benchmark's time per iteration so the ratios can be printed at the end.
class Collect : public benchmark::ConsoleReporter {
 public:
  // Times are in each benchmark's display unit, milliseconds for all three; only ratios are taken,
  // so the unit cancels. Aggregate rows such as means are left out.
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Looking up a baseline that was filtered out gives 0, and the check below then skips the
  // ratios.
  double base = reporter.ns["Nlohmann_ParseDump"];
  if (base > 0) {
    std::printf("\nrecord layer (parse + read + write) / nlohmann parse+dump: %.2fx (goal <= 1.5x)\n",
                reporter.ns["RecordLayer_ValuePath"] / base);
    std::printf("record layer (text reader + write) / nlohmann parse+dump: %.2fx (goal <= 1.5x)\n",
                reporter.ns["RecordLayer_TextPath"] / base);
  }
  benchmark::Shutdown();
  return 0;
}
