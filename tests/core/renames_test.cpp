// Renames that never replace, on real files, on a kernel that knows RENAME_NOREPLACE and on one
// made to answer as a file system without it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "core/renames.hpp"
#include "tests/core/temp_dir.hpp"

namespace {

// While set, renameat2 answers as a file system without its flags (EINVAL), and the first
// link() or rename() after that runs `appear` first: another program creating the target
// after the caller looked, right before the move.
bool g_flags_unsupported = false;
std::function<void()> g_appear;

template <class Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

void appear_now() {
  if (auto appear = std::exchange(g_appear, nullptr)) appear();
}

}  // namespace

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                         unsigned int flags) noexcept {
  if (g_flags_unsupported && flags != 0) {
    errno = EINVAL;
    return -1;
  }
  using Fn = int (*)(int, const char*, int, const char*, unsigned int);
  return real<Fn>("renameat2")(olddirfd, oldpath, newdirfd, newpath, flags);
}

extern "C" int link(const char* from, const char* to) noexcept {
  if (g_flags_unsupported) appear_now();
  return real<int (*)(const char*, const char*)>("link")(from, to);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  if (g_flags_unsupported) appear_now();
  return real<int (*)(const char*, const char*)>("rename")(from, to);
}

namespace voz::core {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct WithoutRenameFlags {
  WithoutRenameFlags() { g_flags_unsupported = true; }
  ~WithoutRenameFlags() {
    g_flags_unsupported = false;
    g_appear = nullptr;
  }
};

struct Case {
  const char* name;
  bool flags_unsupported;
  bool folder;          // move a folder instead of a file
  bool target_appears;  // another program creates the target just before the move
  int expected;         // the errno answered
};

TEST(Renames, NeverReplaceWhatIsAtTheTarget) {
  const Case cases[] = {
      {"file to a free name", false, false, false, 0},
      {"file onto a file that appeared", false, false, true, EEXIST},
      {"folder to a free name", false, true, false, 0},
      {"without the flag: file to a free name", true, false, false, 0},
      {"without the flag: file onto a file that appeared", true, false, true, EEXIST},
      {"without the flag: folder is refused, not moved blindly", true, true, false, EOPNOTSUPP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path from = dir.root / "from", to = dir.root / "to";
    if (c.folder) {
      fs::create_directory(from);
      write(from / "inside.md", "inside\n");
    } else {
      write(from, "moved\n");
    }
    const auto appear = [&] { write(to, "appeared meanwhile\n"); };
    std::optional<WithoutRenameFlags> without;
    if (c.flags_unsupported) without.emplace();
    if (c.target_appears) {
      if (c.flags_unsupported)
        g_appear = appear;  // after the failed renameat2, before the fallback's own step
      else
        appear();
    }
    const int e = rename_no_replace_errno(from, to);
    without.reset();
    EXPECT_EQ(e, c.expected) << std::strerror(e);
    if (c.target_appears) {
      EXPECT_EQ(read(to), "appeared meanwhile\n") << "the target was replaced";
    }
    if (e == 0) {
      EXPECT_FALSE(fs::exists(from));
      EXPECT_EQ(read(c.folder ? to / "inside.md" : to), c.folder ? "inside\n" : "moved\n");
    } else {
      EXPECT_EQ(read(c.folder ? from / "inside.md" : from), c.folder ? "inside\n" : "moved\n") << "source lost";
      if (!c.target_appears) {
        EXPECT_FALSE(fs::exists(to));
      }
    }
  }
}

TEST(Renames, StatusCarriesTheOsText) {
  TempDir dir;
  write(dir.root / "a", "a");
  write(dir.root / "b", "b");
  const Status s = rename_no_replace(dir.root / "a", dir.root / "b");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "File exists (os error 17)");
}

TEST(Renames, ExchangeSwapsOrSaysItCannot) {
  TempDir dir;
  const fs::path a = dir.root / "a", b = dir.root / "b";
  write(a, "first\n");
  write(b, "second\n");
  auto swapped = exchange_paths(a, b);
  ASSERT_TRUE(swapped.ok()) << swapped.error();
  ASSERT_TRUE(*swapped);
  EXPECT_EQ(read(a), "second\n");
  EXPECT_EQ(read(b), "first\n");

  {
    WithoutRenameFlags without;
    auto unsupported = exchange_paths(a, b);
    ASSERT_TRUE(unsupported.ok()) << unsupported.error();
    EXPECT_FALSE(*unsupported);
  }
  EXPECT_EQ(read(a), "second\n") << "nothing moves when the swap is not possible";

  auto missing = exchange_paths(a, dir.root / "none");
  EXPECT_FALSE(missing.ok());
}

}  // namespace
}  // namespace voz::core
