// The table of interface files carried inside the application.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace voz::context {

struct EmbeddedFile {
  std::string_view path;      // exact request path, for example "/index.html"
  const unsigned char* data;  // stored bytes (shared between identical files)
  std::size_t size;
  bool brotli;                    // stored compressed
  std::string_view content_type;  // by extension
};

// Exact lookup by path, no search; nullptr when absent.
const EmbeddedFile* find_embedded_file(std::string_view path);
std::size_t embedded_file_count();
const EmbeddedFile* embedded_file_at(std::size_t index);
// The file's original bytes (decompressed when stored compressed).
Result<std::string> embedded_file_bytes(const EmbeddedFile& file);

}  // namespace voz::context
