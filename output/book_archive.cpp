/*
 * Turns progress into events for the application and writes whole buffers to a descriptor, as
 * shared helpers of the export and import code.
 */
#include "output/book_archive.hpp"

#include <unistd.h>

#include "output/book_archive_internal.hpp"

namespace voz::output {

namespace archive_detail {

void emit_progress(std::string_view event, const core::AppHandle* app, const std::optional<std::string>& op,
                   std::string stage, std::string message, std::uint64_t files_done, std::uint64_t total_files,
                   std::uint64_t bytes_done, std::uint64_t total_bytes) {
  // Progress is optional: without an application handle or an operation id nothing is sent.
  if (!app || !op) return;
  records::ExportBookArchiveProgressEvent e{*op,         std::move(stage), std::move(message), files_done,
                                            total_files, bytes_done,       total_bytes};
  core::emit_event(*app, std::string(event), rec::to_compact(e));
}

Status write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return err(errno_text());
    }
    // A write may take only part: if 4 of 10 bytes went out, the next round offers the remaining
    // 6.
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return ok_status();
}

}  // namespace archive_detail

}  // namespace voz::output
