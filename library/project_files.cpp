#include "library/project_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "core/files.hpp"
#include "core/renames.hpp"

namespace voz::library {

namespace fs = std::filesystem;

namespace {

std::string numbered(std::string_view name, std::uint64_t n) {
  return n < 2 ? std::string(name) : std::string(name) + "-" + std::to_string(n);
}

}  // namespace

bool holds_regular_file(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  return fs::is_regular_file(folder / std::string(name), ec);
}

bool exists_here(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_real_folder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<fs::path> rename_to_free_name(const fs::path& from, const fs::path& folder, std::string_view name) {
  for (std::uint64_t n = 1;; ++n) {
    const fs::path candidate = folder / numbered(name, n);
    const int e = core::rename_no_replace_errno(from, candidate);
    if (e == 0) return candidate;
    // A folder moved onto an existing empty folder reports ENOTEMPTY on some systems.
    if (e != EEXIST && !(e == ENOTEMPTY && exists_here(candidate))) return err(core::os_error_text(e));
  }
}

Result<fs::path> create_free_folder(const fs::path& folder, std::string_view name) {
  for (std::uint64_t n = 1;; ++n) {
    const fs::path candidate = folder / numbered(name, n);
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
    if (errno != EEXIST) return err(core::os_error_text(errno));
  }
}

}  // namespace voz::library
