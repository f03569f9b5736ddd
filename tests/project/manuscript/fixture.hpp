// Small book folders (without book.md) for the manuscript tests, unit files as the
// application writes them, and command calls with real JSON.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "records/json.hpp"
#include "tests/support/book.hpp"
#include "tests/support/call.hpp"

namespace voz::mtest {

namespace fs = std::filesystem;

// Gives the manuscript tests a book folder on disk that they can fill and then question through
// the command layer. Unit files are composed as text and saved with the inherited write, and the
// tree listing is asked for with arguments dumped to JSON text. The free functions below build a
// manifest and find a record in it by path. The test itself must write the manifest text to
// vozododer.project.json before a record can be looked up.
struct Book : testing::BookFolder {
  using BookFolder::BookFolder;

  // A unit file with the frontmatter the application writes.
  void unit(const std::string& rel, const std::string& type, long long order, const std::string& body = "Words here.\n",
            bool included = true) const {
    std::string text = "---\nid: manuscript." + rel + "\ntype: manuscript_unit\nunit_type: " + type +
                       "\norder: " + std::to_string(order) + "\n";
    // An excluded unit lacks this key altogether, rather than having it set to false.
    if (included) text += "include_in_manuscript: true\n";
    text += "---\n\n" + body;
    write(rel, text);
  }

  testing::CallResult tree(const std::string& section) const {
    json::Value args = {{"projectPath", path()}, {"section", section}};
    return testing::call("list_tree_entries", args.dump());
  }
};

}  // namespace voz::mtest

namespace voz::mtest {

// A manifest listing the given (path, sortOrder) documents, with fixed old time stamps.
inline std::string manifest_json(const std::vector<std::pair<std::string, long long>>& docs) {
  json::Value m = {
      {"schemaVersion", 1},
      {"app", "Vozododer"},
      {"projectId", "p-1"},
      {"title", "Book"},
      {"createdAt", "2020-01-01T00:00:00Z"},
      {"updatedAt", "2020-01-01T00:00:00Z"},
      {"manuscriptRoot", "manuscript"},
      {"codexRoot", "codex"},
      {"assetsRoot", "assets"},
      {"exportsRoot", "exports"},
      {"internalRoot", ".vozododer"},
      {"documents", json::Value::array()},
      {"assets", json::Value::array()},
      {"settings", {{"defaultDocumentType", "chapter"}, {"enableSnapshots", true}, {"enableGitIntegration", false}}}};
  // The id is built from the path given here, so after a move a test can tell a record whose path
  // was changed from one made anew.
  for (const auto& [path, order] : docs)
    m["documents"].push_back({{"id", "doc-" + path},
                              {"type", "chapter"},
                              {"path", path},
                              {"title", path},
                              {"status", "draft"},
                              {"sortOrder", order},
                              {"createdAt", "2020-01-01T00:00:00Z"},
                              {"updatedAt", "2020-01-01T00:00:00Z"}});
  return m.dump(2) + "\n";
}

// Returns a copy of the record. When no document has that path the result is JSON null, so a test
// checks for absence by comparing with nullptr.
inline json::Value manifest_doc(const Book& b, const std::string& path) {
  auto m = json::parse(b.read("vozododer.project.json")).value();
  for (auto& d : m["documents"])
    if (d["path"] == path) return d;
  return nullptr;
}

}  // namespace voz::mtest
