// A book folder (without book.md) in a temporary home for the project tests, with helpers to
// build command arguments.
#pragma once

#include <filesystem>
#include <string>

#include "records/json.hpp"
#include "tests/support/book.hpp"

namespace voz::project::test {

namespace fs = std::filesystem;

struct ProjectFixture : testing::BookFolder {
  ProjectFixture() : BookFolder({.missing = "<missing>"}) {}

  // JSON text of a string, for building command arguments.
  static std::string q(const std::string& s) { return json::to_compact(json::Value(s)); }
  std::string rootq() const { return q(root.string()); }
};

}  // namespace voz::project::test
