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
#include "tests/codex/images.hpp"
#include "tests/support/call.hpp"
#include "tests/support/stand_ins.hpp"

namespace voz::imgtest {

namespace fs = std::filesystem;
using testing::Reply;
using testing::StandIn;
namespace gw = testing::gateway;

struct ImageBook {
  testing::TempHome home;
  fs::path root = home.root / "book";
  StandIn gateway;

  ImageBook() {
    fs::create_directories(root);
    write("book.md", "---\ntitle: Harbor Lights\n---\n\n# Harbor Lights\n");
  }

  std::string path() const { return root.string(); }

  void write(const std::string& rel, const std::string& bytes) const {
    const fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::string read(const std::string& rel) const {
    auto t = core::read_file(root / rel);
    return t ? *t : std::string();
  }
  std::vector<json::Value> lines(const std::string& rel) const {
    std::vector<json::Value> out;
    std::istringstream in(read(rel));
    for (std::string line; std::getline(in, line);) {
      auto v = json::parse(line);
      out.push_back(v ? *v : json::Value("<not json>"));
    }
    return out;
  }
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

inline std::string png_of(const codex::DecodedImage& img) { return codex::encode_png(img).value(); }

}  // namespace voz::imgtest
