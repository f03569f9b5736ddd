// Runs the git command line on a folder, for tests that check what git itself sees.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace voz::testing {

// Standard output of `git -C dir <args>` (standard error dropped), without the system's
// configuration; the user's is the test's HOME.
inline std::string git_output(const std::filesystem::path& dir, const std::string& args) {
  const std::string cmd = "GIT_CONFIG_NOSYSTEM=1 git -C '" + dir.string() + "' " + args + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

}  // namespace voz::testing
