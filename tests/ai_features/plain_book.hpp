// An empty book (book.md only) in a temporary home, with a writer for its files.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/call.hpp"

namespace voz::aitest {

struct PlainBook {
  testing::TempHome home;
  std::filesystem::path book = home.root / "book";
  PlainBook() { write("book.md", "---\ntitle: Sea\n---\n"); }
  void write(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories((book / rel).parent_path());
    std::ofstream(book / rel, std::ios::binary) << text;
  }
};

}  // namespace voz::aitest
