// A small book for the image commands, a gateway stand-in, generated test pictures and
// helpers to read back the images, sidecars and records a run left in the book.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "records/json.hpp"
#include "tests/support/images.hpp"
#include "tests/support/book.hpp"
#include "tests/support/call.hpp"
#include "tests/support/stand_ins.hpp"

namespace voz::imgtest {

namespace fs = std::filesystem;
using testing::Reply;
using testing::StandIn;
namespace gw = testing::gateway;

struct ImageBook : testing::BookFolder {
  StandIn gateway;

  ImageBook() : BookFolder({.title = "Harbor Lights", .body = "\n# Harbor Lights\n"}) {}

  std::vector<json::Value> provenance() const { return lines(".vozododer/ai/provenance.jsonl"); }

  // Every file below the generated images folder, relative to it, sorted.
  std::vector<std::string> generated() const {
    std::vector<std::string> out;
    const fs::path dir = root / "assets/images/generated";
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (!e.is_directory()) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // The request under "request" with the gateway credentials merged in.
  testing::CallResult run(const std::string& command, json::Value request, bool signed_in = true) const {
    if (signed_in) {
      if (!request.contains("aiGatewayUrl")) request["aiGatewayUrl"] = gateway.url();
      if (!request.contains("aiAccessToken")) request["aiAccessToken"] = "tok-image-secret";
    }
    return testing::call(command, json::to_compact(json::Value{{"request", request}}));
  }
};

// Today's UTC date as the generated images folder names it.
inline std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

inline std::string png_of(const core::DecodedImage& img) { return core::encode_png(img).value(); }

}  // namespace voz::imgtest
