#include "output/book_archive.hpp"

#include <unistd.h>

#include "output/book_archive_internal.hpp"

namespace voz::output {

namespace archive_detail {

void emit_progress(std::string_view event, const core::AppHandle* app, const std::optional<std::string>& op,
                   std::string stage, std::string message, std::uint64_t files_done, std::uint64_t total_files,
                   std::uint64_t bytes_done, std::uint64_t total_bytes) {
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
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return ok_status();
}

}  // namespace archive_detail

void register_book_archive_commands(core::CommandTable& table) {
  using core::AppArg;
  using core::Mode;
  using core::RequestArg;
  core::add_command(
      table, "export_book_archive", Mode::AsyncBlocking,
      [](const core::AppHandle& app, const records::ExportBookArchiveRequest& r) {
        return export_book_archive_impl(&app, r);
      },
      AppArg{}, RequestArg<records::ExportBookArchiveRequest>{});
  core::add_command(table, "preview_book_archive_import", Mode::AsyncBlocking, preview_book_archive_import_impl,
                    RequestArg<records::PreviewBookArchiveImportRequest>{});
  core::add_command(
      table, "import_book_archive", Mode::AsyncBlocking,
      [](const core::AppHandle& app, const records::ImportBookArchiveRequest& r) {
        return import_book_archive_impl(&app, r);
      },
      AppArg{}, RequestArg<records::ImportBookArchiveRequest>{});
}

}  // namespace voz::output
