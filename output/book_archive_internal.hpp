// What the export and the import of book archives share: error texts, size sums, progress
// events and whole writes to a file descriptor. Only the book archive sources include it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_table.hpp"
#include "core/files.hpp"
#include "records/result.hpp"

namespace voz::output::archive_detail {

inline std::string errno_text(int e = errno) { return core::os_error_text(e); }

inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// One progress event of an export or an import, when the call has an application and an
// operation id.
void emit_progress(std::string_view event, const core::AppHandle* app, const std::optional<std::string>& op,
                   std::string stage, std::string message, std::uint64_t files_done, std::uint64_t total_files,
                   std::uint64_t bytes_done, std::uint64_t total_bytes);

// Writes all `n` bytes, going on after interruptions.
Status write_all(int fd, const char* data, std::size_t n);

}  // namespace voz::output::archive_detail
