// The table of interface files carried inside the application.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "context/embedded_file.hpp"
#include "records/result.hpp"

namespace voz::context {

// Exact lookup by path, no search; nullptr when absent.
const EmbeddedFile* find_embedded_file(std::string_view path);
std::size_t embedded_file_count();
const EmbeddedFile* embedded_file_at(std::size_t index);
// The file's original bytes (decompressed when stored compressed).
Result<std::string> embedded_file_bytes(const EmbeddedFile& file);

}  // namespace voz::context
