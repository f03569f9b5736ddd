// Loopback stand-ins for the AI services the tests cannot reach: the managed gateway
// (/v1/ai/responses/raw, /v1/ai/images), an Ollama server (/api/chat, /api/tags) and the
// OpenAI API (/v1/responses, /v1/models). Each stand-in is a real HTTP server on 127.0.0.1
// that records every request it receives and answers from a per-path script.
//
//   voz::testing::StandIn gateway;
//   gateway.enqueue(voz::testing::kGatewayText, voz::testing::gateway::text("Hello", "resp_1"));
//   ... send a request to gateway.url() ...
//   auto got = gateway.received(voz::testing::kGatewayText);   // method, headers, body
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/json.hpp"

namespace voz::testing {

inline constexpr const char* kGatewayText = "/v1/ai/responses/raw";
inline constexpr const char* kGatewayImages = "/v1/ai/images";
inline constexpr const char* kOllamaChat = "/api/chat";
inline constexpr const char* kOllamaTags = "/api/tags";
inline constexpr const char* kOpenAIResponses = "/v1/responses";
inline constexpr const char* kOpenAIModels = "/v1/models";

struct Received {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;

  // The first header of that name (any case); "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  json::Value json() const;  // the body parsed; null when it is not JSON
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};  // wait this long before answering (stalled servers)

  static Reply json(const json::Value& value, int status = 200);
  static Reply text(std::string body, int status = 200, std::string content_type = "text/plain");
};

using Responder = std::function<Reply(const Received&)>;

class StandIn {
 public:
  // Listens on 127.0.0.1, or on `bind_address` ("0.0.0.0": every address of this machine).
  explicit StandIn(const std::string& bind_address = "127.0.0.1");
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  // "http://127.0.0.1:<port>"
  std::string url() const;
  int port() const { return port_; }

  // Queues a reply for the next request to `path`; queued replies answer in order.
  StandIn& enqueue(const std::string& path, Reply reply);
  // Answers requests to `path` once its queue is empty. Without one (and an empty queue) the
  // stand-in answers 404 with {"error": {"message": "No scripted reply for <path>"}}.
  StandIn& fallback(const std::string& path, Responder responder);

  std::vector<Received> received() const;
  std::vector<Received> received(const std::string& path) const;

 private:
  Reply answer(const Received& r);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Reply>> queued_;
  std::map<std::string, Responder> fallbacks_;
  std::vector<Received> received_;
};

// An IPv4 address of this machine that is not a loopback address; "" when it has none.
std::string non_loopback_ipv4();

// An http address on 127.0.0.1 where nothing listens.
std::string closed_port_url();

// A valid 2x1 PNG image and its standard Base64 text.
std::string tiny_png();
std::string tiny_png_base64();
std::string base64(std::string_view bytes);

// Replies in the wire formats of the managed gateway.
namespace gateway {
// A ManagedAIRawResponse around a Responses output object.
Reply raw(const json::Value& response, const std::string& id = "gw_1", std::uint64_t input_tokens = 10,
          std::uint64_t output_tokens = 5, std::uint64_t cached_tokens = 0);
// A Responses output object whose message holds `text`.
json::Value text_output(const std::string& text, const std::string& response_id = "resp_1");
Reply text(const std::string& text, const std::string& id = "gw_1", const std::string& response_id = "resp_1");
struct FunctionCall {
  std::string call_id;
  std::string name;
  std::string arguments;  // JSON text
};
// A Responses output object that asks for function calls.
json::Value function_calls_output(const std::vector<FunctionCall>& calls, const std::string& response_id = "resp_1");
// A Responses output object with one image_generation_call carrying Base64 image data.
json::Value image_generation_output(const std::string& base64_image, const std::string& response_id = "resp_img");
// An Images-style result: {"data": [{"b64_json": ...}]} or {"data": [{"url": ...}]}.
json::Value images_b64(const std::string& base64_image);
json::Value images_url(const std::string& url);
// {"error": {"message": message}} with the status.
Reply error(int status, const std::string& message);
}  // namespace gateway

// Replies in the wire formats of an Ollama server.
namespace ollama {
Reply chat(const std::string& content, const std::string& model = "llama3.2");
Reply error(int status, const std::string& message);
Reply tags(const std::vector<std::string>& models = {"llama3.2:latest"});
}  // namespace ollama

// Replies in the wire formats of the OpenAI API.
namespace openai {
// A Responses reply with a usage block.
Reply response(std::uint64_t input_tokens = 12, std::uint64_t output_tokens = 2, std::uint64_t cached_tokens = 0,
               std::uint64_t reasoning_tokens = 0);
Reply models(const std::vector<json::Value>& ids);
Reply error(int status, const std::string& message, const std::string& param = "");
}  // namespace openai

}  // namespace voz::testing
