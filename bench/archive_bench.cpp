// Whole-process timings of book archives, each run interleaved with the tar command on the
// same folder and summarised as the median of the pairs:
//   export_book_archive of the synthetic 300-chapter book plus 50 MB of images, against
//     `tar czf` of the same folder (goal: at most 1.2x);
//   import_book_archive of that archive, against `tar xzf` of it (reported): as a copy into an
//     empty folder, and over the previous import (against tar xzf plus rm -rf of the old copy).
// The runner is a fresh process each time, so start-up and cold caches count as a user feels
// them.
//
//   build/bin/archive_bench [pairs]
//   build/bin/archive_bench --make-book DIR   (only lays out the book in DIR, for timing by hand)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    std::fprintf(stderr, "%s %s exited with status %d\n", argv[0].c_str(), argv.size() > 1 ? argv[1].c_str() : "",
                 status);
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// 50 MB of images: 25 files of 2 MB of incompressible bytes, as photographs are.
void add_images(const fs::path& book) {
  Rng r{7};
  std::string bytes(2 << 20, '\0');
  for (int i = 0; i < 25; ++i) {
    for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
      const std::uint64_t v = r.next();
      std::memcpy(bytes.data() + k, &v, 8);
    }
    write_text(book / "assets/images" / ("image-" + std::to_string(i) + ".jpg"), bytes);
  }
}

std::string request(const voz::json::Value& fields) {
  voz::json::Value v = voz::json::Value::object();
  v["request"] = fields;
  return voz::json::to_compact(v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--make-book") == 0) {
    const fs::path root = fs::absolute(argv[2]);
    if (fs::exists(root)) {
      std::fprintf(stderr, "%s exists already\n", root.c_str());
      return 2;
    }
    add_images(generate(root).root);
    return 0;
  }
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const fs::path invoke = fs::canonical("/proc/self/exe").parent_path() / "vozododer-invoke";
  if (!fs::exists(invoke)) {
    std::fprintf(stderr, "no runner at %s (build the vozododer-invoke target)\n", invoke.c_str());
    return 2;
  }
  char tmpl[] = "/tmp/voz-archive-bench-XXXXXX";
  const fs::path work = ::mkdtemp(tmpl);
  ::setenv("HOME", work.c_str(), 1);
  const SyntheticBook book = generate(work / "book");
  add_images(book.root);
  std::uint64_t bytes = 0, files = 0;
  for (const auto& e : fs::recursive_directory_iterator(book.root))
    if (e.is_regular_file()) bytes += e.file_size(), ++files;
  std::printf("synthetic book: %d chapters and 50 MB of images, %llu files, %.1f MB; %d pairs\n",
              kActs * kChaptersPerAct, static_cast<unsigned long long>(files), bytes / 1048576.0, pairs);

  const fs::path archive = work / "out" / "book.vozododer-book";
  const fs::path tarball = work / "out" / "book.tar.gz";
  fs::create_directories(archive.parent_path());
  voz::json::Value ex = voz::json::Value::object();
  ex["projectPath"] = book.root.string();
  ex["destinationPath"] = archive.string();
  const std::vector<std::string> export_cmd = {invoke.string(), "export_book_archive", request(ex)};
  const std::vector<std::string> tar_c = {"tar", "czf", tarball.string(), "-C", work.string(), "book"};

  time_ms(export_cmd);  // warm-up
  time_ms(tar_c);
  std::vector<double> a, b, ratio;
  for (int i = 0; i < pairs; ++i) {
    a.push_back(time_ms(export_cmd));
    b.push_back(time_ms(tar_c));
    ratio.push_back(a.back() / b.back());
  }
  std::printf(
      "export_book_archive: median %.1f ms; tar czf: median %.1f ms; ratio (median of pairs) %.2fx (goal <= 1.2x); "
      "archive %.1f MB, tar.gz %.1f MB\n",
      median(a), median(b), median(ratio), fs::file_size(archive) / 1048576.0, fs::file_size(tarball) / 1048576.0);

  // Import, two ways. As a copy into an empty folder against tar xzf into an empty folder:
  // both only write. Over the previous import against tar xzf followed by rm -rf of the
  // previous unpacked copy: both also delete the old book.
  const fs::path into = work / "imported";
  const fs::path untar = work / "untarred";
  const fs::path untar_old = work / "untarred-old";
  auto import_cmd = [&](const char* mode) {
    voz::json::Value im = voz::json::Value::object();
    im["archivePath"] = archive.string();
    im["destinationParentPath"] = into.string();
    im["importMode"] = mode;
    return std::vector<std::string>{invoke.string(), "import_book_archive", request(im)};
  };
  const std::vector<std::string> tar_x = {"tar", "xzf", archive.string(), "-C", untar.string()};
  auto fresh = [](const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  };

  fresh(into), fresh(untar);
  time_ms(import_cmd("createCopy"));  // warm-up
  time_ms(tar_x);
  a.clear(), b.clear(), ratio.clear();
  for (int i = 0; i < pairs; ++i) {
    fresh(into);
    a.push_back(time_ms(import_cmd("createCopy")));
    fresh(untar);
    b.push_back(time_ms(tar_x));
    ratio.push_back(a.back() / b.back());
  }
  std::printf("import_book_archive as a copy: median %.1f ms; tar xzf: median %.1f ms; ratio (median of pairs) %.2fx\n",
              median(a), median(b), median(ratio));

  a.clear(), b.clear(), ratio.clear();
  for (int i = 0; i < pairs; ++i) {
    a.push_back(time_ms(import_cmd("overwrite")));
    fs::remove_all(untar_old);
    fs::rename(untar, untar_old);
    fs::create_directories(untar);
    b.push_back(time_ms(tar_x) + time_ms({"rm", "-rf", untar_old.string()}));
    ratio.push_back(a.back() / b.back());
  }
  std::printf(
      "import_book_archive over the previous import: median %.1f ms; tar xzf + rm -rf of the old copy: "
      "median %.1f ms; ratio (median of pairs) %.2fx\n",
      median(a), median(b), median(ratio));
  fs::remove_all(work);
  return 0;
}
