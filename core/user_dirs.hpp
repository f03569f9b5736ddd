// The user's own folders, found the one way every part of the application uses: the home
// folder ($HOME, else the password database), the XDG base folders (an absolute
// $XDG_CONFIG_HOME / $XDG_CACHE_HOME / $XDG_DATA_HOME, else their place below the home folder)
// and the XDG user folders named in user-dirs.dirs (Documents, Download, Desktop, ...).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace voz::core {

// $HOME when set and not empty, else the home folder of the password database's entry for
// this user; none when that is not an existing folder.
std::optional<std::filesystem::path> user_home_dir();

// $XDG_CONFIG_HOME when it holds an absolute path (a relative one is ignored), else
// ~/.config; none without a home folder.
std::optional<std::filesystem::path> user_config_dir();
// $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::filesystem::path> user_cache_dir();
// $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> user_data_dir();

// The folder user-dirs.dirs (in the configuration folder below `home`) names for `name`
// ("DOCUMENTS", "DOWNLOAD", "DESKTOP", ...): a quoted "$HOME/..." or absolute path, the last
// line for the name winning as when the file is sourced. None when the file or the line is
// missing, the value is neither form, or it names the home folder itself (no folder of its own).
std::optional<std::filesystem::path> xdg_user_dir(const std::filesystem::path& home, std::string_view name);

}  // namespace voz::core
