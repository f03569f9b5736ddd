// Loopback stand-ins for the AI services the tests cannot reach: the managed gateway
// (/v1/ai/responses/raw, /v1/ai/images), an Ollama server (/api/chat, /api/tags) and the
// OpenAI API (/v1/responses, /v1/models). Each stand-in is a real HTTP server on 127.0.0.1
// that records every request it receives and answers from a per-path script. The services'
// answers follow their public documentation, not what our client expects: Ollama streams its
// chat answer as NDJSON unless told otherwise, the Responses model refuses settings its model
// does not take, spends output tokens on reasoning, marks commentary and cut-off answers and
// forgets old responses, and the Images service refuses fields its model does not document.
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
  bool chunked = false;                // sent with chunked transfer coding, one chunk per line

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
  // Queues an answer made from the request it answers (a service that reads the request).
  StandIn& enqueue(const std::string& path, Responder responder);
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
  std::map<std::string, std::deque<Responder>> queued_;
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
struct ChatAnswer {
  std::string content;
  std::string model = "llama3.2";
  // The model's reasoning: in `message.thinking` when the request asks "think": true,
  // otherwise (as some models do) a leading <think>...</think> block of the content.
  std::string thinking = {};
};
// The chat answer in the form the request asks for: NDJSON pieces, one object a line and a
// last line with "done": true (application/x-ndjson, chunked) unless the request says
// "stream": false, then one object with the whole message.
Responder chat(ChatAnswer answer);
Responder chat(const std::string& content, const std::string& model = "llama3.2");
// {"error": message} with the status, as the server (or a proxy in front of it) answers.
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
// {"error": {"message", "type", "param", "code"}} with the status.
Reply coded_error(int status, const std::string& message, const std::string& type, const std::string& code,
                  const std::string& param = "");

// One answer of a model behind the Responses API, in the order it writes its output items.
struct Turn {
  std::string commentary = {};                    // a preamble message, phase "commentary"
  std::vector<gateway::FunctionCall> calls = {};  // function calls after the preamble
  std::string text = {};                          // the final answer, phase "final_answer"
  std::string reasoning = "Weighing the passage against the question.";
  std::string refusal = {};  // the model declines: a message whose only part is this refusal
};

// A model behind the Responses API (POST /v1/responses) as its documentation describes it.
// Reasoning models (the GPT-5 family and the o-series) refuse a temperature other than 1,
// other models refuse reasoning settings, and all but the GPT-5 family refuse a verbosity
// other than "medium". Reasoning models think before they answer: every reply starts with a
// reasoning item, and its tokens count against max_output_tokens, so a small budget ends
// "incomplete", with only the reasoning item when nothing is left for the answer. A
// previous_response_id must name a response the model still holds. Copies share one model.
class ResponsesModel {
 public:
  ResponsesModel();
  // Queues the next answers, in order.
  ResponsesModel& then(Turn turn);
  // The response is no longer held (it expired or was deleted).
  void forget(const std::string& response_id);
  // Reasoning tokens spent at an effort ("medium" when the body names none).
  static std::uint32_t reasoning_tokens(const std::string& effort);
  // The model behind the managed gateway's text endpoint, which passes the envelope's body
  // through and wraps the response (errors come back as the API gave them).
  Responder through_gateway() const;

 private:
  // The HTTP answer to one request body (an error body with its status, or the response).
  std::pair<int, json::Value> answer(const json::Value& body) const;

  struct State;
  std::shared_ptr<State> state_;
};

// The Images API (POST /v1/images/generations) behind the managed gateway's image endpoint:
// each model takes only the fields and values its documentation lists and answers 400 with
// the documented error body otherwise. GPT image models answer b64_json; DALL-E answers a
// `url` (here `image_url`) unless the body asks for b64_json.
Responder images_through_gateway(const std::string& image_url);
}  // namespace openai

}  // namespace voz::testing
