// vozododer-contract: writes the page's contract, the TypeScript module that states every command
// of the table with its arguments and its answer, and every record they carry.
//
//   vozododer-contract FILE           writes the module to FILE (left untouched when it is the same)
//   vozododer-contract --check FILE   fails, naming the first line that differs, when FILE is not
//                                     what would be written
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "app/contract/typescript.hpp"
#include "app/table/command_registry.hpp"
#include "core/files.hpp"

namespace {

// The first line where the two texts differ, counted from 1.
std::size_t first_different_line(std::string_view a, std::string_view b) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
    if (a[i] == '\n') ++line;
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::cerr << "usage: vozododer-contract [--check] FILE\n";
    return 2;
  }
  const std::filesystem::path file = argv[argc - 1];
  try {
    const std::string text = voz::app::typescript_contract(voz::app::command_table());
    auto read = voz::core::read_file(file);
    const std::string current = read ? read.value() : std::string();
    if (current == text) return 0;
    if (check) {
      std::cerr << file.string() << " is not what the command table gives (from line "
                << first_different_line(current, text) << "); rewrite it with: vozododer-contract " << file.string()
                << "\n";
      return 1;
    }
    auto written = voz::core::write_file_atomic(file, text);
    if (!written) {
      std::cerr << written.error() << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
