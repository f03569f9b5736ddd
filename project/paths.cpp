#include "project/paths.hpp"

#include <cstdlib>
#include <system_error>

namespace voz::project {

namespace {
fs::path home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const char* h = std::getenv("USERPROFILE"); h && *h) return h;
  const char* d = std::getenv("HOMEDRIVE");
  const char* p = std::getenv("HOMEPATH");
  if (d && p) return fs::path(std::string(d) + p);
  return {};
}
}  // namespace

Result<fs::path> normalize_project_path(std::string_view project_path) {
  std::string raw(project_path);
  if (raw == "~" || raw.rfind("~/", 0) == 0) raw = (home_dir() / raw.substr(raw.size() > 1 ? 2 : 1)).string();
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(raw), ec);
  if (ec || !fs::is_directory(p, ec)) return err("Project path is not a directory: " + p.string());
  fs::path c = fs::canonical(p, ec);
  if (ec) return err(ec.message());
  return c;
}

Result<fs::path> ensure_vozododer_metadata_dir(const fs::path& project_root) {
  fs::path dir = project_root / ".vozododer";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return err(ec.message());
  return dir;
}

}  // namespace voz::project
