// Stamps: what the manuscript index compares to tell that a file or folder is unchanged, when
// what was seen by them may be trusted, and reading a file of an open folder without following
// links.
#include "project/manuscript/index_stamps.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "core/text_util.hpp"
#include "core/unique_fd.hpp"
#include "project/book_files.hpp"

namespace voz::project {

namespace {

std::atomic<std::int64_t> g_settle_nanos{2'000'000'000};

}  // namespace

void set_manuscript_index_settle_time(std::int64_t nanos) { g_settle_nanos.store(nanos); }

namespace index_detail {

FileStamp stamp_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec,
          static_cast<std::uint64_t>(st.st_ino)};
}

std::int64_t now_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool settled(const FileStamp& s, std::int64_t now) {
  const std::int64_t limit = now - g_settle_nanos.load(std::memory_order_relaxed);
  return s.ctime_ns < limit && s.mtime_ns < limit;
}

bool skip_folder(std::string_view name) {
  return skip_walk_entry_name(name) || txt::ascii_iequals(name, "notes") || txt::ascii_iends_with(name, ".notes");
}

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty()) out.push_back('/');
  out.append(name);
  return out;
}

std::string_view parent_of(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
}

std::string_view name_of(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

bool within(std::string_view rel, std::string_view folder) {
  if (folder.empty()) return true;
  return rel.substr(0, folder.size()) == folder && (rel.size() == folder.size() || rel[folder.size()] == '/');
}

bool read_at(int dir, const char* name, std::string& out, struct stat& st) {
  const core::UniqueFd file(::openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
  if (!file) return false;
  const int fd = file.get();
  // a file too large to be a book's text is not read: it has no facts, as one that cannot be read
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_size) <= kMaxTextFileBytes;
  std::size_t len = 0;
  if (ok) {
    out.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
    for (;;) {
      if (len == out.size()) out.resize(out.size() * 2);
      const ssize_t n = ::read(fd, out.data() + len, out.size() - len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      len += static_cast<std::size_t>(n);
    }
  }
  out.resize(len);
  return ok;
}

}  // namespace index_detail

}  // namespace voz::project
