// An empty book (book.md only) in a temporary home.
#pragma once

#include <filesystem>

#include "tests/support/book.hpp"

namespace voz::aitest {

struct PlainBook : testing::BookFolder {
  std::filesystem::path book = root;
  PlainBook() : BookFolder({.title = "Sea"}) {}
};

}  // namespace voz::aitest
