// Book folders for the layout, preview and PDF tests, and runs of the command runner with
// a chosen environment (search path, Typst launcher).
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "records/json.hpp"
#include "tests/project/manuscript/fixture.hpp"
#include "tests/support/call.hpp"
#include "tests/support/test_paths.hpp"

namespace voz::otest {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A shell word: the text in single quotes.
inline std::string shell_word(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

struct Run {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs a shell command line, capturing both outputs.
inline Run shell(const std::string& command, const fs::path& scratch) {
  const fs::path err_file = scratch / ".stderr.txt";
  Run r;
  FILE* p = ::popen((command + " 2>" + shell_word(err_file.string())).c_str(), "r");
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = read_text(err_file);
  fs::remove(err_file);
  return r;
}

struct Book : mtest::Book {
  // A unit file as the application writes it, with a title when one is given.
  void unit(const std::string& rel, const std::string& type, long long order, const std::string& body,
            const std::string& title = "", bool included = true) const {
    mtest::Book::unit(rel, type, order, body, included);
    if (!title.empty()) write(rel, "---\ntitle: \"" + title + "\"\n" + read(rel).substr(4));
  }

  // The command runner as its own process, with extra environment assignments in front
  // ("PATH=/x VAR=y"), the arguments passed through a file.
  Run invoke(const std::string& command, const json::Value& args, const std::string& env = "") const {
    const fs::path args_file = home.root / ".args.json";
    write_text(args_file, args.dump());
    return shell("env " + env + " " + shell_word(VOZ_INVOKE) + " " + command + " @" + shell_word(args_file.string()),
                 home.root);
  }
  Run invoke_request(const std::string& command, json::Value req, const std::string& env = "") const {
    req["projectPath"] = path();
    return invoke(command, json::Value{{"request", std::move(req)}}, env);
  }
};

// A small book with every kind of opening, scene breaks, Markdown blocks and images: the
// fixture of the golden Typst source and of the PDF tests.
inline void write_lighthouse_book(const Book& book) {
  book.write("book.md", "---\ntitle: The Lighthouse Keeper\nauthor: Mara Quill\n---\n# The Lighthouse Keeper\n");
  book.unit("manuscript/part-1.md", "part", 100, "", "Part One");
  book.unit("manuscript/chapter-1.md", "chapter", 1000,
            "# Chapter 1: The Storm\n\n"
            "The wind came \"early\" that year, a back\\slash in its teeth.\n"
            "It did not stop.\n\n"
            "- rope\n- lamp oil\n\n"
            "> Keep the light.\n\n"
            "# A Heading\n\n"
            "![[images/map.png|The old city]]\n\n"
            "![Map|50%](images/map.png) seen from the tower\n",
            "Chapter 1: The Storm");
  book.unit("manuscript/chapter-1/scene-1.md", "scene", 1100, "Morning came grey.\n", "Arrival");
  book.unit("manuscript/chapter-1/scene-2.md", "scene", 1200, "Evening fell. **Bold** stays.\n", "Night");
  book.unit("manuscript/chapter-2.md", "chapter", 2000,
            "Home again.\n\n"
            "![Lost](images/nowhere.png)\n\n"
            "![](https://example.com/a.png) after the link\n\n"
            "![Keeper|300x200](map.png)\n\n"
            "![Placed](images/map.png)\n",
            "Homecoming");
  book.unit("manuscript/afterword.md", "appendix", 3000, "Thanks for reading.\n", "Afterword");
  const fs::path png = fs::path(VOZ_SOURCE_DIR) / "tests/output/data/map.png";
  fs::create_directories(book.root / "assets/images/maps");
  fs::copy_file(png, book.root / "assets/images/maps/map.png");
  fs::create_directories(book.root / "manuscript/images");
  fs::copy_file(png, book.root / "manuscript/images/map.png");
}

}  // namespace voz::otest
