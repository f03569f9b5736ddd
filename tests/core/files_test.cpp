// Whole-file reads, atomic writes, appends and the file lock, on real files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/file_lock.hpp"
#include "core/files.hpp"
#include "tests/core/temp_dir.hpp"

namespace voz::core {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(ReadFile, OnlyRegularFilesAndNeverBlocking) {
  TempDir d;
  d.write("a.txt", "text");
  ASSERT_EQ(::mkfifo((d.root / "pipe").c_str(), 0644), 0);
  fs::create_directory(d.root / "folder");
  EXPECT_EQ(*read_file(d.root / "a.txt"), "text");
  // a pipe without a writer would block an ordinary open; a device would never end
  const std::pair<fs::path, std::string> refused[] = {
      {d.root / "pipe", std::string(kNotRegularFileText)},
      {"/dev/zero", std::string(kNotRegularFileText)},
      {d.root / "folder", "Is a directory (os error 21)"},
      {d.root / "none", "No such file or directory (os error 2)"},
  };
  for (const auto& [path, text] : refused) EXPECT_EQ(read_file(path).error(), text) << path;
}

// A process killed between writing its temporary file and renaming it leaves the file behind;
// the next write into that folder removes it, but never one a running writer holds.
TEST(WriteFileAtomic, TemporariesOfAKilledWriterGoWithTheNextWrite) {
  TempDir d;
  const fs::path dir = d.root / "manuscript";
  fs::create_directories(dir);
  const fs::path stale = dir / ".voz-0123456789ab.tmp";
  const fs::path held = dir / ".voz-ba9876543210.tmp";
  const fs::path lookalike = dir / ".voz-notours.tmp";
  // left by a process that ran before this one
  for (const fs::path& p : {stale, held, lookalike}) {
    std::ofstream(p) << "half a chapter";
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  // one this process is writing without a lock is never taken
  const fs::path fresh = dir / ".voz-00000000000f.tmp";
  std::ofstream(fresh) << "being written";
  const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ASSERT_TRUE(write_file_atomic(dir / "chapter-1.md", "One.\n").ok());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(lookalike));
  ::close(holder);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".voz-00000000000f.tmp", ".voz-ba9876543210.tmp", ".voz-notours.tmp",
                                             "chapter-1.md"}));
}

TEST(WriteFileAtomic, TargetsLinksLongNamesAndCleanUp) {
  TempDir d;
  // a link is written through: the link stays, its target gets the text
  d.write("target.json", "{}");
  fs::create_symlink("target.json", d.root / "link.json");
  ASSERT_TRUE(write_file_atomic(d.root / "link.json", "new").ok());
  EXPECT_TRUE(fs::is_symlink(d.root / "link.json"));
  EXPECT_EQ(*read_file(d.root / "target.json"), "new");
  // a name that uses all 255 bytes still saves: the temporary name is short
  const std::string long_name = std::string(252, 'x') + ".md";
  ASSERT_TRUE(write_file_atomic(d.root / long_name, "long").ok());
  EXPECT_EQ(*read_file(d.root / long_name), "long");
  // special files and folders are not replaced
  ASSERT_EQ(::mkfifo((d.root / "pipe").c_str(), 0644), 0);
  fs::create_directory(d.root / "folder");
  EXPECT_EQ(write_file_atomic(d.root / "pipe", "x").error(), kNotRegularFileText);
  EXPECT_EQ(write_file_atomic(d.root / "folder", "x").error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_fifo(d.root / "pipe"));
  // a write that fails leaves no temporary file
  g_before_rename_hook = [](const fs::path&) { return false; };
  EXPECT_FALSE(write_file_atomic(d.root / "target.json", "lost").ok());
  g_before_rename_hook = nullptr;
  EXPECT_EQ(*read_file(d.root / "target.json"), "new");
  EXPECT_EQ(d.names(), (std::vector<std::string>{"folder", "link.json", "pipe", "target.json", long_name}));
}

TEST(AppendFile, LinesAndSpecialFiles) {
  TempDir d;
  ASSERT_TRUE(append_file(d.root / "log.jsonl", "one\n").ok());
  ASSERT_TRUE(append_file(d.root / "log.jsonl", "two\n").ok());
  EXPECT_EQ(*read_file(d.root / "log.jsonl"), "one\ntwo\n");
  ASSERT_EQ(::mkfifo((d.root / "pipe").c_str(), 0644), 0);
  EXPECT_FALSE(append_file(d.root / "pipe", "x\n").ok());  // no reader: refused at once
}

// Threads of one process exclude each other, and one thread may take the lock again.
TEST(FileLock, ThreadsWaitAndOneThreadNests) {
  TempDir d;
  const fs::path lock_path = d.root / "project.lock";
  int inside = 0, most = 0, rounds = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto outer = lock_file(lock_path);
        ASSERT_TRUE(outer.ok()) << outer.error();
        auto inner = lock_file(lock_path);  // the same thread again: no wait
        ASSERT_TRUE(inner.ok()) << inner.error();
        const int now = ++inside;
        most = std::max(most, now);
        ++rounds;
        std::this_thread::yield();
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most, 1);
  EXPECT_EQ(rounds, 400);
}

// Another holder of the file's flock (here a second open file description, as another process
// would hold it) makes the call wait until its deadline.
TEST(FileLock, BusyUntilTheOtherHolderLetsGo) {
  TempDir d;
  const fs::path lock_path = d.root / "project.lock";
  const int other = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  auto busy = lock_file(lock_path, std::chrono::milliseconds(100));
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error(), kLockBusyText);
  ::close(other);
  auto taken = lock_file(lock_path, std::chrono::milliseconds(100));
  EXPECT_TRUE(taken.ok());
  // a link as the lock file is refused
  fs::create_symlink(lock_path, d.root / "link.lock");
  EXPECT_FALSE(lock_file(d.root / "link.lock").ok());
}

}  // namespace
}  // namespace voz::core
