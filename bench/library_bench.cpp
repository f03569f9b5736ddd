// Whole-process timings of the library commands, each run interleaved with a baseline and
// summarised as the median of the pairs:
//   rebuild_project_index on the synthetic 300-chapter book, against loading the same
//     Markdown files' paths and texts into an FTS5 table with the sqlite3 command line
//     (goal: at most 2x);
//   list_library_projects over a library of 500 generated books, against an empty library
//     (the runner's start-up) and against `cat` of the 500 book.md files: time per book.
//
//   build/bin/library_bench [pairs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/synthetic_book.hpp"
#include "records/json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace voz::bench;

double time_ms(const std::vector<std::string>& argv) {
  const auto t0 = std::chrono::steady_clock::now();
  const int status = run_process(argv);
  const auto t1 = std::chrono::steady_clock::now();
  if (status != 0) {
    std::fprintf(stderr, "%s exited with status %d\n", argv[0].c_str(), status);
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string args_json(const std::string& key, const fs::path& path) {
  voz::json::Value v = voz::json::Value::object();
  v[key] = path.string();
  return voz::json::to_compact(v);
}

// 500 books: a title, an overview, and a front cover for every other one.
std::vector<fs::path> generate_library(const fs::path& library, int books) {
  std::vector<fs::path> overviews;
  for (int i = 1; i <= books; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "book-%03d", i);
    const fs::path folder = library / name;
    std::string md = "---\nid: book." + std::to_string(i) + "\ntype: book\ntitle: \"Book " +
                     std::to_string(books + 1 - i) + "\"\n---\n\n# Book " + std::to_string(i) +
                     "\n\n## Overview\n\nA generated book.\n";
    if (i % 2 == 0) {
      md += "\n#### Front Cover\n\n![[assets/cover.png|Front]]\n\n#### Back Cover\n\nText.\n";
      write_text(folder / "assets/cover.png", "png");
    }
    write_text(folder / "book.md", md);
    overviews.push_back(folder / "book.md");
  }
  return overviews;
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const fs::path invoke = fs::canonical("/proc/self/exe").parent_path() / "vozododer-invoke";
  if (!fs::exists(invoke)) {
    std::fprintf(stderr, "no runner at %s (build the vozododer-invoke target)\n", invoke.c_str());
    return 2;
  }
  char tmpl[] = "/tmp/voz-library-bench-XXXXXX";
  const fs::path work = ::mkdtemp(tmpl);
  ::setenv("HOME", work.c_str(), 1);

  // -- index rebuild against an FTS5 load of the same files --------------------------------
  const SyntheticBook book = generate(work / "book");
  std::size_t markdown_files = 0;
  if (auto files = voz::project::find_markdown_files(book.root)) markdown_files = files->size();
  const std::vector<std::string> rebuild = {invoke.string(), "rebuild_project_index",
                                            args_json("projectPath", book.root)};
  const fs::path baseline_db = work / "baseline.sqlite";
  const std::vector<std::string> fts_load = {"sqlite3", baseline_db.string(),
                                             "CREATE VIRTUAL TABLE files_fts USING fts5(path, body); "
                                             "INSERT INTO files_fts SELECT name, readfile(name) FROM fsdir('" +
                                                 book.root.string() +
                                                 "') WHERE name GLOB '*.md' AND name NOT GLOB '*/.*';"};
  std::printf("synthetic book: %d chapters, %llu words, %zu Markdown files; %d pairs\n", kActs * kChaptersPerAct,
              static_cast<unsigned long long>(book.words), markdown_files, pairs);
  fs::remove(baseline_db);
  time_ms(rebuild);  // warm-up: caches and a first index
  time_ms(fts_load);
  std::vector<double> a, b, ratio;
  for (int i = 0; i < pairs; ++i) {
    fs::remove(baseline_db);
    a.push_back(time_ms(rebuild));
    fs::remove(baseline_db);
    b.push_back(time_ms(fts_load));
    ratio.push_back(a.back() / b.back());
  }
  std::printf(
      "rebuild_project_index: median %.1f ms; sqlite3 FTS5 load of the same files: median %.1f ms; "
      "ratio (median of pairs) %.2fx (goal <= 2x)\n",
      median(a), median(b), median(ratio));

  // -- library listing of 500 books ---------------------------------------------------------
  constexpr int kBooks = 500;
  const fs::path library = work / "library";
  const std::vector<fs::path> overviews = generate_library(library, kBooks);
  fs::create_directories(work / "empty-library");
  const std::vector<std::string> listing = {invoke.string(), "list_library_projects", args_json("parentPath", library)};
  const std::vector<std::string> empty = {invoke.string(), "list_library_projects",
                                          args_json("parentPath", work / "empty-library")};
  std::vector<std::string> cat = {"cat"};
  for (const auto& p : overviews) cat.push_back(p.string());
  time_ms(listing);
  std::vector<double> l, e, c, per_book, to_cat;
  for (int i = 0; i < pairs; ++i) {
    l.push_back(time_ms(listing));
    e.push_back(time_ms(empty));
    c.push_back(time_ms(cat));
    per_book.push_back((l.back() - e.back()) / kBooks * 1000.0);
    to_cat.push_back(l.back() / c.back());
  }
  std::printf(
      "list_library_projects over %d books: median %.1f ms; empty library (start-up): median %.1f ms; "
      "%.1f us per book (median of rounds); cat of the %d book.md files: median %.1f ms, ratio %.2fx\n",
      kBooks, median(l), median(e), median(per_book), kBooks, median(c), median(to_cat));

  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
