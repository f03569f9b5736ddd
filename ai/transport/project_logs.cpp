/*
 * Creates folders under a project's .vozododer directory and appends lines to files; the folder
 * must exist first, since append_line creates only the file.
 */
#include "ai/transport/project_logs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.hpp"
#include "core/unique_fd.hpp"
#include "project/paths.hpp"

namespace voz::ai {

Result<fs::path> ensure_project_ai_folder(const fs::path& project_root, std::string_view sub) {
  VOZ_TRY(meta, project::ensure_vozododer_metadata_dir(project_root));
  fs::path dir = meta / sub;
  VOZ_CHECK(project::create_dir_all(dir));
  if (!project::resolves_inside(project_root, dir))
    return err(".vozododer/" + std::string(sub) + " must stay inside the project.");
  return dir;
}

Status append_line(const fs::path& file, std::string_view line) {
  // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps the open from
  // hanging on a FIFO before fstat can reject it.
  core::UniqueFd out(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!out) return err(core::os_error_text(errno));
  const int fd = out.get();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return err("Not a regular file: " + file.string());
  std::size_t off = 0;
  while (off < line.size()) {
    // A write may take fewer bytes than asked, so the loop goes on from off until the whole line
    // is out.
    const ssize_t n = ::write(fd, line.data() + off, line.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(core::os_error_text(errno));
    }
    off += static_cast<std::size_t>(n);
  }
  if (out.close() != 0 && errno != EINTR) return err(core::os_error_text(errno));
  return ok_status();
}

fs::path ai_usage_ledger_path(const fs::path& project_root) {
  return project_root / ".vozododer" / "ai" / "usage.jsonl";
}

}  // namespace voz::ai
