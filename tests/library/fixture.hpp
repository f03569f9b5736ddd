// A temporary home folder with a library folder in it, helpers to lay out books and series,
// and command calls with real JSON.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "records/json.hpp"
#include "tests/support/call.hpp"

namespace voz::library::test {

namespace fs = std::filesystem;

struct LibraryFixture {
  testing::TempHome home;
  fs::path library = home.root / "Documents" / "Vozododer";

  LibraryFixture() { fs::create_directories(library); }

  static fs::path write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string read(const fs::path& p) {
    auto r = core::read_file(p);
    return r ? *r : std::string("<missing>");
  }
  // A folder holding book.md with that title (as the front matter title).
  fs::path book(const fs::path& folder, const std::string& title) const {
    write(folder / "book.md", "---\ntitle: " + title + "\n---\n\n# " + title + "\n");
    return folder;
  }
  fs::path series(const fs::path& folder, const std::string& title) const {
    write(folder / "series.md", "---\ntitle: " + title + "\n---\n");
    return folder;
  }
  static void shelve(const fs::path& folder) { write(folder / ".vozododer/shelf.json", "{}\n"); }

  // JSON text of a string.
  static std::string q(const std::string& s) { return json::to_compact(json::Value(s)); }
  static std::string q(const fs::path& p) { return q(p.string()); }

  // Runs a command that must succeed and answers its JSON value.
  static json::Value ok(const std::string& name, const std::string& args) {
    auto r = testing::call(name, args);
    EXPECT_TRUE(r.ok) << name << " " << args << ": " << r.payload;
    if (!r.ok) return nullptr;
    return r.value();
  }
  // Runs a command that must fail and answers its error text.
  static std::string fails(const std::string& name, const std::string& args) {
    auto r = testing::call(name, args);
    EXPECT_FALSE(r.ok) << name << " " << args << " answered " << r.payload;
    return r.ok ? std::string() : r.payload;
  }
  // The titles of a listing, in order.
  static std::vector<std::string> titles(const json::Value& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p["title"].get<std::string>());
    return out;
  }
};

}  // namespace voz::library::test
