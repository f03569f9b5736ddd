// One interface file carried inside the application.
#pragma once

#include <cstddef>
#include <string_view>

namespace voz::context {

struct EmbeddedFile {
  std::string_view path;      // exact request path, for example "/index.html"
  const unsigned char* data;  // stored bytes (shared between identical files)
  std::size_t size;
  bool brotli;                    // stored compressed
  std::string_view content_type;  // by extension
};

}  // namespace voz::context
