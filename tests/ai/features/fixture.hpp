// A small book with chapters, planning files and codex entries, a gateway stand-in, and
// helpers to run advisor turns and read back what they left in the book.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/command_table.hpp"
#include "core/files.hpp"
#include "records/json.hpp"
#include "tests/support/book.hpp"
#include "tests/support/call.hpp"
#include "tests/support/stand_ins.hpp"

namespace voz::advtest {

namespace fs = std::filesystem;
using testing::call;
using testing::CallResult;
using testing::Emitted;

struct AdvisorBook : testing::BookFolder {
  AdvisorBook() : BookFolder({.title = "Harbor Lights", .body = "\n# Harbor Lights\n"}) {
    unit("manuscript/act-1/chapter-01.md", "chapter", "2", "The Harbor",
         "# The Harbor\n\nAria walked the pier at dusk.\n");
    unit("manuscript/act-1/chapter-02.md", "chapter", "3", "Storm Warning", "Rain came over the cliffs.\n");
    unit("manuscript/act-1/prologue.md", "prologue", "1", "Before", "Long before the harbor.\n");
    // in the manuscript listing, but not part of the book
    unit("manuscript/drafts/scrap.md", "chapter", "", "Scrap Draft", "Unused lines.\n", false);
    write("manuscript/act-1/chapter-01.notes.md", "---\ntitle: Notes\ninclude_in_manuscript: true\n---\nA note.\n");
    write("manuscript/beat-sheet.md", "---\ninclude_in_manuscript: true\n---\nBeats.\n");
    write("notes/idea.md", "---\ntitle: Idea\n---\nAn idea.\n");
    write("codex/characters/aria.md",
          "---\nname: Aria Vale\nshort_description: Harbor pilot\n---\n\nShe knows the harbor.\n\n## Role\n\nPilot.\n");
    write("codex/locations/harbor.md", "---\nname: Harbor Lights\n---\n\n# Harbor Lights\n\nCliffs and tunnels.\n");
  }

  // A manuscript unit with an explicit type; `order` empty for none.
  void unit(const std::string& rel, const std::string& type, const std::string& order, const std::string& title,
            const std::string& body, bool included = true) const {
    std::string text = "---\ntitle: " + title + "\nunit_type: " + type + "\n";
    if (!order.empty()) text += "order: " + order + "\n";
    if (included) text += "include_in_manuscript: true\n";
    write(rel, text + "---\n\n" + body);
  }

  // Every file of the book with its bytes, the logs left out: what a turn must not change.
  std::map<std::string, std::string> files() const { return BookFolder::files(".vozododer/"); }

  std::vector<json::Value> tool_log() const {
    std::vector<json::Value> out;
    for (auto& l : lines(".vozododer/logs/app.jsonl"))
      if (l.is_object() && l["event"] == "ai.advisor_tool_call") out.push_back(l);
    return out;
  }
};

// A generate_ai_response request in chat mode for the book.
inline json::Value chat_request(const AdvisorBook& book, const testing::StandIn& gateway) {
  return {{"projectPath", book.path()},
          {"provider", "openai"},
          {"mode", "chat"},
          {"model", "gpt-5.5"},
          {"messages", json::Value::array({{{"role", "system"}, {"content", "You are the editor."}},
                                           {{"role", "user"}, {"content", "How is chapter one?"}}})},
          {"aiGatewayUrl", gateway.url()},
          {"aiAccessToken", "tok-advisor-1"}};
}

inline std::string args_of(const json::Value& request) { return json::to_compact(json::Value{{"request", request}}); }

// An application handle that keeps every event it is given.
struct Recorder {
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<Emitted>> events = std::make_shared<std::vector<Emitted>>();
  core::AppHandle app = core::make_app_handle([m = mutex, e = events](const std::string& n, const std::string& p) {
    std::lock_guard lk(*m);
    e->push_back({n, p});
  });
};

// The gateway's Responses body of each request it received.
inline std::vector<json::Value> bodies(const testing::StandIn& gateway) {
  std::vector<json::Value> out;
  for (const auto& r : gateway.received(testing::kGatewayText)) out.push_back(r.json()["input"]["body"]);
  return out;
}

}  // namespace voz::advtest
