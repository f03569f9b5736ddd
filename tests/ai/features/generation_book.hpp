// A small book for the one-request AI features (act summary, note title, snapshot message),
// with a writer for its files and readers for what those features leave behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/json.hpp"
#include "tests/ai/transport/fixture.hpp"

namespace voz::aitest {

struct GenerationBook : AiFixture {
  // The application log's lines of one event.
  std::vector<json::Value> log_events(const std::string& event) const {
    std::vector<json::Value> out;
    for (auto& l : lines(".vozododer/logs/app.jsonl"))
      if (l.is_object() && l["event"] == event) out.push_back(l);
    return out;
  }
};

inline std::string request_args(const json::Value& request) {
  return json::to_compact(json::Value{{"request", request}});
}

// The request with `extra` keys set over its own.
inline json::Value with_keys(json::Value request, const json::Value& extra) {
  for (const auto& [k, v] : extra.items()) request[k] = v;
  return request;
}

// A request the command refuses with `error` before anything reaches the provider stand-in,
// leaving no provenance record.
inline void expect_refused_before_sending(const GenerationBook& b, const testing::StandIn& server,
                                          const std::string& command, const json::Value& request,
                                          const std::string& error, const std::string& name) {
  auto res = call(command, request_args(request));
  EXPECT_FALSE(res.ok) << name;
  EXPECT_EQ(res.payload, error) << name;
  EXPECT_TRUE(server.received().empty()) << name;
  EXPECT_FALSE(fs::exists(b.book / ".vozododer/ai/provenance.jsonl")) << name;
}

}  // namespace voz::aitest
