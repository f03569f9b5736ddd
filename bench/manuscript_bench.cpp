// The manuscript commands on a synthetic book of 300 chapters in 3 acts (about 1,000,000
// words, with beat sheets and notes), measured side by side with the plain work they build on:
//   list_tree_entries("Manuscript")   against reading every listed file once (the floor);
//   search_project_documents          against `grep -c -i` over the same chapter files;
//   reorder_manuscript_unit           (last chapter to the front, references rewritten):
//                                      time and number of files written.
// The book is generated from a fixed seed, so every run measures the same text.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/command_table.hpp"
#include "app/table/command_registry.hpp"
#include "project/book_files.hpp"
#include "project/manifest.hpp"
#include "core/parallel.hpp"
#include "core/unique_fd.hpp"
#include "records/json.hpp"
#include "bench/synthetic_book.hpp"

namespace {

namespace fs = std::filesystem;
using namespace voz::bench;

// Runs one command through the application's command table.
voz::core::Answer run_command(const std::string& name, const voz::json::Value& args) {
  // Built on the first command and shared by all later ones. The first command runs after main has
  // redirected HOME, so the handle is never created under the user's real home.
  static const auto app = std::make_shared<const voz::core::AppHandle>(voz::core::make_app_handle(nullptr));
  // The callback fills this local by reference, so the function relies on dispatch delivering the
  // answer before it returns.
  voz::core::Answer answer;
  voz::core::dispatch(voz::app::command_table(),
                      voz::core::CommandRequest{name, args, app, [&](voz::core::Answer a) { answer = std::move(a); }});
  return answer;
}

// Reads through one reused 64 KiB buffer, so memory use does not grow with file size. A file that
// cannot be opened is skipped, and a read error ends that file like its end does. The byte total
// gives the caller a result to keep alive.
std::size_t read_all(const std::vector<fs::path>& files) {
  static thread_local std::vector<char> buf(1 << 16);
  std::size_t total = 0;
  for (const auto& f : files) {
    const voz::core::UniqueFd fd(::open(f.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) continue;
    for (ssize_t n; (n = ::read(fd.get(), buf.data(), buf.size())) > 0;) total += static_cast<std::size_t>(n);
  }
  return total;
}

// Results that outlive the benchmark functions, for the summary main prints. Times are filed under
// the short names passed to timed and note, which must match the keys main looks up.
struct Figures {
  std::map<std::string, double> best_ms;
  std::size_t reorder_files_written = 0;
  std::size_t reorder_files_moved = 0;
  std::size_t walk_files = 0;
};
// Benchmark functions receive only their state, so the book and work directory reach them through
// these globals. main fills both before any benchmark runs.
Figures g_figures;
SyntheticBook g_book;
fs::path g_workdir;

// Keeps the smallest time per name. emplace leaves an existing entry alone, so the samples 12, 9
// and 11 end as 9.
void note(const std::string& name, double ms) {
  auto [it, inserted] = g_figures.best_ms.emplace(name, ms);
  if (!inserted) it->second = std::min(it->second, ms);
}

// Measures each call itself and hands the time over in seconds, which takes effect only for
// benchmarks registered with UseManualTime. Every iteration is noted as well, including those of
// the library's trial runs, so the best time may come from one of them.
template <class Fn>
void timed(benchmark::State& state, const std::string& name, Fn&& fn) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    const auto t1 = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    state.SetIterationTime(ms / 1000.0);
    note(name, ms);
  }
}

// Reads the act and chapter files only; beat sheets and notes are not in unit_files.
void BM_FloorReadManuscriptFiles(benchmark::State& state) {
  timed(state, "floor", [] { benchmark::DoNotOptimize(read_all(g_book.unit_files)); });
}

void BM_ListTreeEntriesManuscript(benchmark::State& state) {
  const voz::json::Value args = {{"projectPath", g_book.root.string()}, {"section", "Manuscript"}};
  timed(state, "list", [&] {
    auto a = run_command("list_tree_entries", args);
    if (!a.ok) state.SkipWithError(a.payload.c_str());
    benchmark::DoNotOptimize(a.payload.data());
  });
}

std::vector<std::string> chapter_paths() {
  std::vector<std::string> out;
  for (const auto& rel : g_book.chapter_rel) out.push_back((g_book.root / rel).string());
  return out;
}

// Includes starting and ending the grep process, whereas the search it is compared with runs
// inside this one.
void BM_GrepCountIgnoreCase(benchmark::State& state) {
  std::vector<std::string> argv = {"grep", "-c", "-i", kEveryChapterWord};
  for (auto& p : chapter_paths()) argv.push_back(p);
  timed(state, "grep", [&] { benchmark::DoNotOptimize(run_process(argv)); });
}

void BM_FindMarkdownFiles(benchmark::State& state) {
  timed(state, "walk", [] {
    auto files = voz::project::find_markdown_files(g_book.root);
    if (files) g_figures.walk_files = files->size();
    benchmark::DoNotOptimize(files);
  });
}

void BM_SearchProjectDocuments(benchmark::State& state) {
  const voz::json::Value args = {{"request", {{"projectPath", g_book.root.string()}, {"query", kEveryChapterWord}}}};
  timed(state, "search", [&] {
    auto a = run_command("search_project_documents", args);
    if (!a.ok) state.SkipWithError(a.payload.c_str());
    benchmark::DoNotOptimize(a.payload.data());
  });
}

// Sets every file's modification time to 2000-01-01 and lists the files.
std::vector<std::string> age_files(const fs::path& root) {
  std::vector<std::string> out;
  // Access and modification time, in that order. BM_ReorderLastChapterToFront compares against the
  // same number of seconds, so the two must change together.
  const struct timespec old[2] = {{946684800, 0}, {946684800, 0}};
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    ::utimensat(AT_FDCWD, it->path().c_str(), old, AT_SYMLINK_NOFOLLOW);
    out.push_back(fs::relative(it->path(), root).string());
  }
  return out;
}

// The command alters the book, so each iteration works on a fresh copy and g_book.root stays as
// generated for the other benchmarks.
void BM_ReorderLastChapterToFront(benchmark::State& state) {
  const std::string last = g_book.chapter_rel.back();
  const std::string first = g_book.chapter_rel.front();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path copy = g_workdir / "reorder-copy";
    fs::remove_all(copy);
    fs::copy(g_book.root, copy, fs::copy_options::recursive);
    // Must come after the copy, which gives files new times, and before the command, so that only
    // the command's own writes carry a recent time.
    const auto before = age_files(copy);
    const voz::json::Value args = {
        {"request",
         {{"projectPath", copy.string()}, {"sourcePath", last}, {"targetPath", first}, {"position", "before"}}}};
    state.ResumeTiming();
    // The reported figure is this interval alone; copying, ageing and counting fall outside it.
    const auto t0 = std::chrono::steady_clock::now();
    auto a = run_command("reorder_manuscript_unit", args);
    const auto t1 = std::chrono::steady_clock::now();
    state.PauseTiming();
    if (!a.ok) state.SkipWithError(a.payload.c_str());
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    state.SetIterationTime(ms / 1000.0);
    note("reorder", ms);
    // written: a fresh modification time; moved: an old time under a name that is new
    std::size_t written = 0, moved = 0;
    for (auto it = fs::recursive_directory_iterator(copy); it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file()) continue;
      struct stat st {};
      ::lstat(it->path().c_str(), &st);
      const std::string rel = fs::relative(it->path(), copy).string();
      // A rename keeps the modification time while a rewrite renews it. If a.md becomes b.md with
      // its old time, b.md counts as moved; if it is also rewritten, it counts as written only. A
      // file with its old time and old name is untouched and counted in neither.
      if (st.st_mtim.tv_sec != 946684800)
        ++written;
      else if (std::find(before.begin(), before.end(), rel) == before.end())
        ++moved;
    }
    // Overwritten by each iteration, so the summary prints the last iteration's counts beside the
    // best time.
    g_figures.reorder_files_written = written;
    g_figures.reorder_files_moved = moved;
    state.ResumeTiming();
  }
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/voz-manuscript-bench-XXXXXX";
  g_workdir = ::mkdtemp(tmpl);
  ::setenv("HOME", g_workdir.c_str(), 1);
  // Has to finish before RunSpecifiedBenchmarks, because the benchmark functions read g_book
  // without checking that it is filled.
  g_book = generate(g_workdir / "book");
  std::printf("synthetic book: %d chapters in %d acts, %llu words, %zu listed unit files\n", kActs * kChaptersPerAct,
              kActs, static_cast<unsigned long long>(g_book.words), g_book.unit_files.size());

  benchmark::RegisterBenchmark("floor/read_manuscript_files", BM_FloorReadManuscriptFiles)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("list_tree_entries/Manuscript", BM_ListTreeEntriesManuscript)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("floor/grep_c_i", BM_GrepCountIgnoreCase)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("find_markdown_files (whole project)", BM_FindMarkdownFiles)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("search_project_documents", BM_SearchProjectDocuments)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  // The count is fixed at five, since every iteration also copies and scans the whole project
  // outside the measured interval.
  benchmark::RegisterBenchmark("reorder_manuscript_unit/last_to_front", BM_ReorderLastChapterToFront)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  // Takes the library's own options out of argc and argv, among them the filter that decides which
  // benchmarks run.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  auto& f = g_figures.best_ms;
  std::printf("\n== manuscript figures (best of the runs) ==\n");
  std::printf("file work runs on %zu threads\n", voz::core::parallel_threads());
  // A benchmark left out by the filter has no entry. Each line therefore checks its keys first,
  // because f[...] would insert a 0 for a missing name and spoil the ratio.
  if (f.count("walk"))
    std::printf("find_markdown_files over the whole project (%zu Markdown files): %.2f ms\n", g_figures.walk_files,
                f["walk"]);
  if (f.count("list") && f.count("floor"))
    std::printf(
        "list_tree_entries Manuscript: %.2f ms, plain read of the same files: %.2f ms, ratio %.2fx (goal <= 3x)\n",
        f["list"], f["floor"], f["list"] / f["floor"]);
  if (f.count("search") && f.count("grep"))
    std::printf(
        "search_project_documents: %.2f ms, grep -c -i over the chapters: %.2f ms, ratio %.2fx (goal <= 1.5x)\n",
        f["search"], f["grep"], f["search"] / f["grep"]);
  if (f.count("reorder"))
    std::printf("reorder_manuscript_unit last chapter to the front: %.2f ms, %zu files written, %zu files moved\n",
                f["reorder"], g_figures.reorder_files_written, g_figures.reorder_files_moved);
  std::error_code ec;
  // The error_code form keeps a failed clean-up from throwing, so the figures already printed
  // still end in a normal exit.
  fs::remove_all(g_workdir, ec);
  return 0;
}
