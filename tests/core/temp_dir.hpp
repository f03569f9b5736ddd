// A temporary folder for one test, removed with everything in it (read-only parts too).
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace voz::core::test {

namespace fs = std::filesystem;

struct TempDir {
  fs::path root;
  TempDir() {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/voz-core-XXXXXX";
    root = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    // Errors go into ec because a destructor must not throw.
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }
  fs::path write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the path is returned.
    std::ofstream(root / name, std::ios::binary) << text;
    return root / name;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root)) out.push_back(e.path().filename().string());
    // Directory iteration has no set order; sorting lets tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace voz::core::test
