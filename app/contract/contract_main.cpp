// vozododer-contract: writes the page's contract, the TypeScript module that states every command
// of the table with its arguments and its answer, and every record they carry. The build runs it
// before the page is built.
//
//   vozododer-contract FILE   writes the module to FILE (left untouched when it is the same, so
//                             that what depends on it is not made again)
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/contract/typescript.hpp"
#include "app/table/command_registry.hpp"
#include "core/files.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vozododer-contract FILE\n";
    return 2;
  }
  const std::filesystem::path file = argv[1];
  try {
    const std::string text = voz::app::typescript_contract(voz::app::command_table());
    auto read = voz::core::read_file(file);
    const std::string current = read ? read.value() : std::string();
    if (current == text) return 0;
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
