// A book folder in a temporary home for the C++ tests: its files written and read back by their
// path inside the book, and command calls that name it. Each suite's fixture builds on it with
// what its tests need beyond this.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"
#include "tests/support/call.hpp"

namespace voz::testing {

struct BookOptions {
  // A book.md with this title in its front matter; none when not given.
  std::optional<std::string> title = std::nullopt;
  // What book.md holds after its front matter.
  std::string body = "";
  // What `read` answers for a file that is not there.
  std::string missing = "";
};

struct BookFolder {
  TempHome home;
  std::filesystem::path root = home.root / "book";
  BookOptions options;

  explicit BookFolder(BookOptions opts = {}) : options(std::move(opts)) {
    std::filesystem::create_directories(root);
    if (options.title) write("book.md", "---\ntitle: " + *options.title + "\n---\n" + options.body);
  }

  std::string path() const { return root.string(); }

  std::filesystem::path write(const std::string& rel, const std::string& text) const {
    return write_at(root, rel, text);
  }
  static std::filesystem::path write_at(const std::filesystem::path& base, const std::string& rel,
                                        const std::string& text) {
    const std::filesystem::path p = base / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  // The file's bytes, or `options.missing` when it cannot be opened.
  std::string read(const std::string& rel) const { return contents(rel).value_or(options.missing); }

  // Something (a file, a folder, a link, even a dangling one) is at the path.
  bool exists(const std::string& rel) const {
    return std::filesystem::exists(std::filesystem::symlink_status(root / rel));
  }

  // Every regular file below the book with its bytes, those under `skip` (a folder path ending
  // in '/') left out: a picture of the book to show that nothing was written.
  std::map<std::string, std::string> files(std::string_view skip = {}) const {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      const std::string rel = e.path().lexically_relative(root).string();
      if (!skip.empty() && rel.rfind(skip, 0) == 0) continue;
      out[rel] = read(rel);
    }
    return out;
  }

  // The JSON lines of a file inside the book (none when it is not there); a line that is not
  // JSON reads as "<not json>".
  std::vector<json::Value> lines(const std::string& rel) const {
    std::vector<json::Value> out;
    std::istringstream in(contents(rel).value_or(""));
    for (std::string line; std::getline(in, line);) {
      auto v = json::parse(line);
      out.push_back(v ? *v : json::Value("<not json>"));
    }
    return out;
  }

  // Calls a command whose argument is {"request": {...}} with projectPath filled in.
  CallResult request(const std::string& command, json::Value req) const {
    req["projectPath"] = path();
    json::Value args = json::Value::object();
    args["request"] = std::move(req);
    return call(command, args.dump());
  }

 private:
  std::optional<std::string> contents(const std::string& rel) const {
    std::ifstream in(root / rel, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

}  // namespace voz::testing
