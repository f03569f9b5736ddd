// Whole-process timings of the book preview on the synthetic 300-chapter book, each run
// interleaved with a baseline and summarised as the median of the pairs:
//   compile_book_preview (collect the manuscript and write book.typ), against `cat` of the
//     same chapter files (goal: generation under 200 ms);
//   generate_book_preview_pdf (the same plus a Typst run to a PDF), against the bare
//     `typst compile` of the source it wrote.
// The generator alone is also timed in process, without the runner's start-up.
//
//   build/bin/book_preview_bench [pairs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/synthetic_book.hpp"
#include "output/layout/settings.hpp"
#include "output/printable_units.hpp"
#include "output/typst/run.hpp"
#include "output/typst/source.hpp"
#include "records/json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace voz::bench;

// Covers everything from spawning the program to reaping it, start-up included. The status is the
// raw wait status, so a program that exits with code 1 is reported as 256, and one that could not
// be started as -1.
double time_ms(const std::vector<std::string>& argv) {
  const auto t0 = std::chrono::steady_clock::now();
  const int status = run_process(argv);
  const auto t1 = std::chrono::steady_clock::now();
  if (status != 0) {
    std::fprintf(stderr, "%s %s exited with status %d\n", argv[0].c_str(), argv.size() > 1 ? argv[1].c_str() : "",
                 status);
    // A failed run has no meaningful time, so the whole benchmark ends here, before main reaches
    // its removal of the work directory.
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Sorts its own copy, so the caller's samples stay in run order. An even count averages the two
// middle values: 1, 2, 3, 10 gives 2.5. The list must not be empty, which holds because the pair
// counts are at least 1.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Keeps one ratio per pair, so a slow spell of the machine that hits both runs of a pair largely
// cancels out. The median of ratio need not equal the ratio of the medians: the pairs 10/10, 20/5
// and 30/20 give 1.5, against 20/10 = 2.
struct Pairs {
  std::vector<double> a, b, ratio;
  void add(double x, double y) {
    a.push_back(x);
    b.push_back(y);
    ratio.push_back(x / y);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // atoi yields 0 for text that is not a number, which max turns into a single pair.
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const fs::path invoke = fs::canonical("/proc/self/exe").parent_path() / "vozododer-invoke";
  if (!fs::exists(invoke)) {
    std::fprintf(stderr, "no runner at %s (build the vozododer-invoke target)\n", invoke.c_str());
    return 2;
  }
  char tmpl[] = "/tmp/voz-preview-bench-XXXXXX";
  // mkdtemp writes the final name into tmpl, so that must be a writable array. HOME then points at
  // this directory, and every program started later inherits it.
  const fs::path work = ::mkdtemp(tmpl);
  ::setenv("HOME", work.c_str(), 1);
  const SyntheticBook book = generate(work / "book");
  const voz::json::Value settings = voz::output::default_book_layout_settings();
  // Builds the single JSON argument of a runner command. A key passed as extra is added with the
  // value false; nullptr leaves the request without it.
  auto request = [&](const char* extra) {
    voz::json::Value r = {{"projectPath", book.root.string()}, {"settings", settings}};
    if (extra) r[extra] = false;
    return voz::json::to_compact(voz::json::Value{{"request", r}});
  };
  std::printf("synthetic book: %d chapters, %llu words; %d pairs\n", kActs * kChaptersPerAct,
              static_cast<unsigned long long>(book.words), pairs);

  // -- generation ------------------------------------------------------------------------
  const std::vector<std::string> compile = {invoke.string(), "compile_book_preview", request(nullptr)};
  std::vector<std::string> cat = {"cat"};
  for (const auto& rel : book.chapter_rel) cat.push_back((book.root / rel).string());
  time_ms(compile);  // warm-up
  time_ms(cat);
  Pairs gen;
  // The two runs of a pair never overlap, but C++ leaves open which argument is evaluated first.
  for (int i = 0; i < pairs; ++i) gen.add(time_ms(compile), time_ms(cat));
  std::printf(
      "compile_book_preview (whole process): median %.1f ms; cat of the 300 chapters: median %.1f ms; "
      "ratio (median of pairs) %.2fx (goal: under 200 ms)\n",
      median(gen.a), median(gen.b), median(gen.ratio));

  std::vector<double> in_process;
  for (int i = 0; i < pairs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto units = voz::output::gather_book_preview_units(book.root);
    auto meta = voz::output::book_preview_metadata(book.root);
    const std::string source = voz::output::compile_book_preview_typst(
        book.root, voz::output::normalize_book_layout_settings(settings), *units, meta->title, meta->author);
    const auto t1 = std::chrono::steady_clock::now();
    in_process.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    // Uses the generated text and stops if it is too short to be the whole book.
    if (source.size() < 1000) return 1;
  }
  std::printf("  of which collecting and generating in process: median %.1f ms\n", median(in_process));

  // -- PDF -------------------------------------------------------------------------------
  const int pdf_pairs = std::max(1, std::min(pairs, 3));
  const fs::path build = book.root / ".vozododer/build/book-preview";
  const std::vector<std::string> generate_pdf = {invoke.string(), "generate_book_preview_pdf", request("exportPdf")};
  const std::string search_path = voz::output::typst_search_path();
  ::setenv("PATH", search_path.c_str(), 1);
  // Reads the book.typ that the runner's earlier runs left in the build folder, so it has to be
  // timed after them. The name typst is looked up in the PATH set just above.
  const std::vector<std::string> bare = {
      "typst", "compile", "--root", book.root.string(), (build / "book.typ").string(), (work / "bare.pdf").string()};
  Pairs pdf;
  for (int i = 0; i < pdf_pairs; ++i) pdf.add(time_ms(generate_pdf), time_ms(bare));
  std::printf(
      "generate_book_preview_pdf (whole process): median %.1f ms; bare typst compile of the same source: "
      "median %.1f ms; ratio (median of %d pairs) %.2fx\n",
      median(pdf.a), median(pdf.b), pdf_pairs, median(pdf.ratio));
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
