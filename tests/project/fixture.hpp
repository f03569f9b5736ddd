// A temporary home folder with helpers to lay out small project folders.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "core/files.hpp"
#include "tests/support/call.hpp"

namespace voz::project::test {

namespace fs = std::filesystem;

struct ProjectFixture {
  testing::TempHome home;
  fs::path root = home.root / "book";

  ProjectFixture() { fs::create_directories(root); }

  fs::path write(const std::string& rel, const std::string& text) const { return write_at(root, rel, text); }
  static fs::path write_at(const fs::path& base, const std::string& rel, const std::string& text) {
    fs::path p = base / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string file(const std::string& rel) const {
    auto r = core::read_file(root / rel);
    return r ? *r : std::string("<missing>");
  }
  // JSON text of a string, for building command arguments.
  static std::string q(const std::string& s) { return json::to_compact(json::Value(s)); }
  std::string rootq() const { return q(root.string()); }
};

}  // namespace voz::project::test
