#include "library/project_files.hpp"

#include <system_error>

namespace voz::library {

bool holds_regular_file(const std::filesystem::path& folder, std::string_view name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(folder / std::string(name), ec);
}

}  // namespace voz::library
