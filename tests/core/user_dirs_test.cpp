// The user's folders: the environment as set, unset or empty, relative XDG values ignored,
// and the user-dirs file's quoted "$HOME/..." and absolute forms.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/user_dirs.hpp"
#include "tests/core/temp_dir.hpp"

namespace voz::core {

namespace fs = std::filesystem;
namespace {

// Sets or clears an environment variable for one scope, restoring the old value after.
struct EnvSet {
  std::string name;
  // Empty when the variable was not set at all, which differs from being set to an empty string;
  // the destructor needs the difference to choose between setenv and unsetenv.
  std::optional<std::string> old;
  // A value of nullopt clears the variable. The old value is copied into a string before the
  // change, because the pointer from getenv may not outlive a setenv.
  EnvSet(std::string n, std::optional<std::string> value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  // Guards on the same variable must end in reverse order of creation, as locals do, so that each
  // one puts back what it found.
  ~EnvSet() {
    if (old)
      ::setenv(name.c_str(), old->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
};

// Works out the answer the tests expect when HOME gives none: the password entry's folder, or
// nullopt when there is no entry, its folder is empty or it is not a directory. This keeps the
// test independent of the account that runs it.
std::optional<fs::path> password_home() {
  const struct passwd* pw = ::getpwuid(::getuid());
  std::error_code ec;
  if (!pw || !pw->pw_dir || !*pw->pw_dir || !fs::is_directory(pw->pw_dir, ec)) return std::nullopt;
  return fs::path(pw->pw_dir);
}

TEST(UserDirs, HomeAndBaseFoldersFollowTheEnvironment) {
  test::TempDir t;
  const fs::path home = t.root / "home";
  fs::create_directories(home);
  t.write("file", "x");
  const std::string abs = (t.root / "xdg").string();
  struct Case {
    const char* what;
    std::optional<std::string> home_env, xdg_env;
    std::optional<fs::path> home, config, cache;
  };
  const auto pw = password_home();
  // home_env and xdg_env are the inputs and the last three columns the answers. Only an unset or
  // empty HOME leads to the password entry; a HOME that names a file gives no home, and then
  // config and cache exist only through an absolute XDG value.
  const std::vector<Case> cases = {
      {"both set", home.string(), abs, home, fs::path(abs), fs::path(abs)},
      {"XDG unset", home.string(), std::nullopt, home, home / ".config", home / ".cache"},
      {"XDG empty", home.string(), "", home, home / ".config", home / ".cache"},
      {"XDG relative is ignored", home.string(), "rel/dir", home, home / ".config", home / ".cache"},
      {"HOME a file: no home", (t.root / "file").string(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"HOME a file, XDG absolute", (t.root / "file").string(), abs, std::nullopt, fs::path(abs), fs::path(abs)},
      {"HOME unset: the password entry", std::nullopt, std::nullopt, pw, pw ? *pw / ".config" : pw,
       pw ? *pw / ".cache" : pw},
      {"HOME empty: the password entry", "", std::nullopt, pw, pw ? *pw / ".config" : pw, pw ? *pw / ".cache" : pw},
  };
  for (const auto& c : cases) {
    // One xdg_env value goes into both XDG variables, which is why the config and cache columns
    // are both abs when it is absolute. The guards end with each row, so no row sees another's
    // settings.
    EnvSet h("HOME", c.home_env), x("XDG_CONFIG_HOME", c.xdg_env), y("XDG_CACHE_HOME", c.xdg_env);
    EXPECT_EQ(user_home_dir(), c.home) << c.what;
    EXPECT_EQ(user_config_dir(), c.config) << c.what;
    EXPECT_EQ(user_cache_dir(), c.cache) << c.what;
  }
}

TEST(UserDirs, UserFoldersFromTheUserDirsFile) {
  test::TempDir t;
  const fs::path home = t.root / "home";
  fs::create_directories(home / ".config");
  // With the variable cleared, the file is looked for in home/.config, where the loop writes it.
  EnvSet x("XDG_CONFIG_HOME", std::nullopt);
  struct Case {
    const char* what;
    std::string file;
    std::optional<fs::path> documents;
  };
  // $HOME stands for the home argument: HOME itself is not changed here, yet the answers lie below
  // the temporary home.
  const std::vector<Case> cases = {
      {"$HOME form", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", home / "Docs"},
      {"absolute form", "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n", fs::path("/srv/papers")},
      {"spaces around the line", "  XDG_DOCUMENTS_DIR=\"$HOME/My Docs\"  \n", home / "My Docs"},
      {"last line wins", "XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n", home / "B"},
      {"unquoted is not read", "XDG_DOCUMENTS_DIR=$HOME/Docs\n", std::nullopt},
      {"relative is not read", "XDG_DOCUMENTS_DIR=\"Docs\"\n", std::nullopt},
      {"the home folder itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", std::nullopt},
      {"another name only", "XDG_DOWNLOAD_DIR=\"$HOME/Down\"\n", std::nullopt},
      {"comment", "# XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", std::nullopt},
  };
  for (const auto& c : cases) {
    std::ofstream(home / ".config/user-dirs.dirs", std::ios::trunc) << c.file;
    EXPECT_EQ(xdg_user_dir(home, "DOCUMENTS"), c.documents) << c.what;
  }
  // the file is read from an absolute XDG_CONFIG_HOME when one is set
  fs::create_directories(t.root / "cfg");
  // The name passed in fills the middle of the key: DOWNLOAD reads XDG_DOWNLOAD_DIR.
  std::ofstream(t.root / "cfg/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  // Set while x still guards the same variable: y puts back the cleared state first, then x the
  // value from before the test.
  EnvSet y("XDG_CONFIG_HOME", (t.root / "cfg").string());
  EXPECT_EQ(xdg_user_dir(home, "DOWNLOAD"), home / "Fetched");
  fs::remove(t.root / "cfg/user-dirs.dirs");
  EXPECT_EQ(xdg_user_dir(home, "DOWNLOAD"), std::nullopt) << "no file, no folder";
}

}  // namespace
}  // namespace voz::core
