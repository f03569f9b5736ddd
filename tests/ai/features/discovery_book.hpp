// A small book for the Manuscript Intelligence and item description commands: manuscript
// units written with their frontmatter, a gateway stand-in, and readers of what a run left in
// the book (cache files, provenance, application log).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "records/json.hpp"
#include "tests/support/book.hpp"
#include "tests/support/call.hpp"
#include "tests/support/stand_ins.hpp"

namespace voz::discoverytest {

namespace fs = std::filesystem;

struct DiscoveryBook : testing::BookFolder {
  DiscoveryBook() : BookFolder({.title = "Salt Roads", .body = "\n# Salt Roads\n", .missing = "<missing>"}) {}

  // A chapter in the book (or, with included false, one left out of it).
  void chapter(const std::string& rel, const std::string& title, const std::string& body, bool included = true,
               const std::string& type = "chapter") const {
    std::string text = "---\ntitle: " + title + "\nunit_type: " + type + "\n";
    if (included) text += "include_in_manuscript: true\n";
    write(rel, text + "---\n\n" + body);
  }

  std::vector<json::Value> provenance() const { return lines(".vozododer/ai/provenance.jsonl"); }
  std::vector<json::Value> log_events(const std::string& event) const {
    std::vector<json::Value> out;
    for (auto& l : lines(".vozododer/logs/app.jsonl"))
      if (l.is_object() && l.value("event", "") == event) out.push_back(l);
    return out;
  }
  // Names in the cache folder (temporary files included).
  std::vector<std::string> cache_folder() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root / ".vozododer" / "manuscript-intelligence", ec))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

inline std::string args_of(const json::Value& request) { return json::to_compact(json::Value{{"request", request}}); }
inline std::string path_args(const DiscoveryBook& book) {
  return json::to_compact(json::Value{{"projectPath", book.path()}});
}

}  // namespace voz::discoverytest
