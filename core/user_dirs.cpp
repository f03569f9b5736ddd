/*
 * Works out the user's folders from the environment, the password database and user-dirs.dirs,
 * afresh on each call with nothing cached. The three base folder functions share base_dir, which
 * turns to user_home_dir when the variable gives no absolute path. Failure of any kind comes back
 * as an empty optional, without a reason.
 */
#include "core/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "core/text_util.hpp"

namespace voz::core {

namespace fs = std::filesystem;

namespace {

// An XDG base folder variable's value: only an absolute path counts.
std::optional<fs::path> absolute_env_path(const char* variable) {
  const char* v = std::getenv(variable);
  if (!v || !*v) return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> base_dir(const char* variable, std::string_view below_home) {
  // Tried before the home folder, so an absolute variable is enough even for a user without a
  // home.
  if (auto p = absolute_env_path(variable)) return p;
  auto home = user_home_dir();
  if (!home) return std::nullopt;
  return *home / below_home;
}

}  // namespace

std::optional<fs::path> user_home_dir() {
  fs::path chosen;
  if (const char* h = std::getenv("HOME"); h && *h) {
    chosen = h;
  } else {
    // the entry of the password database (HOME unset, as under some service managers)
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no limit; 16384 bytes then stand in. A buffer still
    // too small makes getpwuid_r fail, which ends in no folder.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir ||
        !*found->pw_dir)
      return std::nullopt;
    // pw_dir points into `buf`, so the path is copied out before the buffer goes.
    chosen = found->pw_dir;
  }
  std::error_code ec;
  // A HOME that fails this test is not followed by a look into the password database.
  if (!chosen.is_absolute() || !fs::is_directory(chosen, ec)) return std::nullopt;
  return chosen;
}

std::optional<fs::path> user_config_dir() { return base_dir("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> user_cache_dir() { return base_dir("XDG_CACHE_HOME", ".cache"); }
std::optional<fs::path> user_data_dir() { return base_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> xdg_user_dir(const fs::path& home, std::string_view name) {
  const fs::path config = absolute_env_path("XDG_CONFIG_HOME").value_or(home / ".config");
  auto text = read_file(config / "user-dirs.dirs");
  if (!text) return std::nullopt;
  const std::string key = "XDG_" + std::string(name) + "_DIR=";
  std::optional<fs::path> found;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = txt::trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // The key ends in "=", so a longer name or a space before the sign does not match; comment
    // lines fail here too.
    if (!line.starts_with(key)) continue;
    std::string_view value = line.substr(key.size());
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    fs::path dir;
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      // Five is the length of "$HOME". The slashes after it must go, since joining an absolute
      // path would replace `home`: "$HOME//Docs" leaves "Docs".
      std::string_view below = value.substr(5);
      while (!below.empty() && below.front() == '/') below.remove_prefix(1);
      dir = below.empty() ? home : home / std::string(below);
    } else if (value.starts_with("/")) {
      dir = std::string(value);
    } else {
      continue;
    }
    found = dir;  // the last assignment wins, as when the file is sourced
  }
  // Set to the home folder itself: no folder of its own (what xdg-user-dir answers when unset).
  if (found && found->lexically_normal() / "" == home.lexically_normal() / "") return std::nullopt;
  return found;
}

}  // namespace voz::core
