/*
 * Runs a real HTTP server on a port the system picks, answers each GET or POST from a script the
 * test sets up, and keeps the requests for the test to look at. A request goes from the httplib
 * handler to `answer`, which records it and picks a responder by path; the handler then sends the
 * reply whole or line by line. The server's threads and the test's thread share the queues,
 * fallbacks and request log under one mutex. The namespaces below build replies in the JSON shapes
 * of several services, some fixed and some worked out from the request. The Responses model also
 * keeps a conversation state that its copies share.
 */
#include "tests/support/stand_ins.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

namespace voz::testing {

namespace {

// Compares without regard to ASCII case, as HTTP header names need. The casts to unsigned char
// matter: std::tolower is undefined for the negative values a plain char can hold.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A text in pieces that each end with `end` (the last one ends where the text does).
std::vector<std::string> pieces(const std::string& text, char end) {
  // Joined again, the pieces give the text back unchanged: "a b" split at a space gives "a " and
  // "b". An empty text gives no pieces, not one empty piece.
  std::vector<std::string> out;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t next = text.find(end, pos);
    // Stepping past `end` keeps it in the piece and makes every round move forward, so the loop
    // ends.
    next = next == std::string::npos ? text.size() : next + 1;
    out.push_back(text.substr(pos, next - pos));
    pos = next;
  }
  return out;
}

}  // namespace

// Gives the first header of that name. A missing header and an empty one both come back as an
// empty string; has_header tells them apart.
std::string Received::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return {};
}

bool Received::has_header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return true;
  return false;
}

// A body that does not parse becomes a default value instead of a failure, so callers check
// is_object before they look for members.
json::Value Received::json() const {
  auto v = json::parse(body);
  return v ? std::move(v).value() : json::Value();
}

// Sets no content type, so the one a new Reply starts with stays.
Reply Reply::json(const json::Value& value, int status) {
  Reply r;
  r.status = status;
  r.body = json::to_compact(value);
  return r;
}

Reply Reply::text(std::string body, int status, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

// Defined here so that the httplib types are needed in this source file only. The thread runs the
// server's loop, so it must be joined before either member goes away.
struct StandIn::Impl {
  httplib::Server server;
  std::thread thread;
};

// The handler holds `this` and runs on httplib's threads, several at once if requests overlap, so
// the object must stay at its address for as long as the server runs.
StandIn::StandIn(const std::string& bind_address) : impl_(std::make_unique<Impl>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Received r;
    r.method = req.method;
    r.path = req.path;
    // A header sent twice stays as two entries, in the order httplib hands them out.
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    r.body = req.body;
    Reply reply = answer(r);
    // The request is already recorded and the mutex released here, so a test can see a delayed
    // request in `received` while its client still waits, and other requests are answered
    // meanwhile.
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    res.status = reply.status;
    if (!reply.chunked) {
      res.set_content(reply.body, reply.content_type.c_str());
      return;
    }
    // httplib calls the provider after this handler has returned, so the lines and the position
    // must live on the heap, owned by the lambda, and not on this stack.
    auto lines = std::make_shared<std::vector<std::string>>(pieces(reply.body, '\n'));
    auto next = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider(reply.content_type, [lines, next](std::size_t, httplib::DataSink& sink) {
      // Each call sends one line with its line feed, so a client can receive them as separate
      // chunks. An empty body has no lines and goes straight to done.
      if (*next < lines->size()) {
        const std::string& line = (*lines)[(*next)++];
        sink.write(line.data(), line.size());
      } else {
        sink.done();
      }
      // True tells httplib to go on; the end of the body is signalled by done alone.
      return true;
    });
  };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  // Binding comes before the thread starts, so `port_` is known before any request can arrive and
  // `url` needs no lock.
  port_ = impl_->server.bind_to_any_port(bind_address);
  // listen_after_bind blocks until the server is stopped, hence the thread of its own. The wait
  // after it means a test can send a request as soon as the constructor returns.
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StandIn::~StandIn() {
  // stop has to come first: it makes listen_after_bind return, without which the join would wait
  // for ever. Joining in the destructor's body also keeps the queues and the mutex alive until the
  // last handler is done.
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

// Names the loopback address whatever address the server was bound to.
std::string StandIn::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Wraps the fixed reply in a responder that ignores the request, so the queue holds one kind of
// entry.
StandIn& StandIn::enqueue(const std::string& path, Reply reply) {
  return enqueue(path, Responder([reply = std::move(reply)](const Received&) { return reply; }));
}

// Queued responders serve one request each, in the order added for that path. The lock lets a test
// add more while the server is answering.
StandIn& StandIn::enqueue(const std::string& path, Responder responder) {
  std::lock_guard lk(mutex_);
  queued_[path].push_back(std::move(responder));
  return *this;
}

// Unlike a queued responder this one is not used up: it answers whenever the queue of its path is
// empty. A second call for the same path replaces the first.
StandIn& StandIn::fallback(const std::string& path, Responder responder) {
  std::lock_guard lk(mutex_);
  fallbacks_[path] = std::move(responder);
  return *this;
}

// Returns a copy made under the lock, because a server thread may append to the log, and so move
// its elements, at any moment.
std::vector<Received> StandIn::received() const {
  std::lock_guard lk(mutex_);
  return received_;
}

// The path must match exactly. httplib keeps the query string out of `path`, so leave it out here
// too.
std::vector<Received> StandIn::received(const std::string& path) const {
  std::lock_guard lk(mutex_);
  std::vector<Received> out;
  for (const auto& r : received_)
    if (r.path == path) out.push_back(r);
  return out;
}

// Picks the responder under the lock but calls it after the lock is released. A responder may
// therefore take its time, or call enqueue or received on this same object, which would deadlock
// on the mutex otherwise.
Reply StandIn::answer(const Received& r) {
  Responder responder;
  {
    std::lock_guard lk(mutex_);
    // Recorded before a responder is looked for, so a request that ends in the 404 below shows up
    // in the log as well.
    received_.push_back(r);
    auto q = queued_.find(r.path);
    if (q != queued_.end() && !q->second.empty()) {
      // Moved out and popped in one locked step, so two requests at once cannot get the same
      // queued entry.
      responder = std::move(q->second.front());
      q->second.pop_front();
    } else if (auto f = fallbacks_.find(r.path); f != fallbacks_.end()) {
      // Copied, since the fallback must stay for later requests. State that has to last between
      // calls must therefore sit behind a shared pointer in the responder.
      responder = f->second;
    }
  }
  if (responder) return responder(r);
  return Reply::json({{"error", {{"message", "No scripted reply for " + r.path}}}}, 404);
}

std::string non_loopback_ipv4() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return "";
  std::string found;
  for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so that test must come before the
    // family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

std::string closed_port_url() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for a free port; getsockname then overwrites `addr` with the one it
  // chose.
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  ::close(fd);  // bound but never listening, then released: connections are refused
  return "http://127.0.0.1:" + std::to_string(port);
}

// Turns every three bytes into four characters of six bits each: "Man" is 0x4D616E, which splits
// into 19, 22, 5 and 46 and gives "TWFu". An empty input gives an empty string.
std::string base64(std::string_view bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as a sum because size() - 2 would wrap round to a huge number for inputs shorter than
  // two bytes.
  while (i + 2 < bytes.size()) {
    // Without the casts a byte of 0x80 or more could be negative, and its sign bits would spoil
    // the groups of the other bytes.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
    i += 3;
  }
  // One byte left over fills two characters, the second padded with zero bits: "M" gives "TQ==".
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes left over fill three characters: "Ma" gives "TWE=".
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// The length is passed along with the bytes because the data holds zeros, and a string built from
// the pointer alone would end at the first of them.
std::string tiny_png() {
  // 2x1 RGB image: one red and one blue pixel
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7b, 0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00,
      0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0x00, 0x04, 0xff, 0x01, 0x07, 0x00, 0x01, 0xff,
      0xe2, 0x23, 0x9e, 0x59, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(kPng), sizeof kPng);
}

std::string tiny_png_base64() { return base64(tiny_png()); }

namespace gateway {

// Puts the service's own answer untouched under "response" and adds the gateway's id and token
// counts beside it. The counts come from the arguments and are not read out of `response`.
Reply raw(const json::Value& response, const std::string& id, std::uint64_t input_tokens, std::uint64_t output_tokens,
          std::uint64_t cached_tokens) {
  return Reply::json(
      {{"id", id},
       {"response", response},
       {"usage",
        {{"inputTokens", input_tokens}, {"outputTokens", output_tokens}, {"cachedInputTokens", cached_tokens}}}});
}

// The text sits three levels down: an output item of type message, its content list, then a part
// of type output_text.
json::Value text_output(const std::string& text, const std::string& response_id) {
  return {
      {"id", response_id},
      {"object", "response"},
      {"output", json::Value::array({{{"type", "message"},
                                      {"role", "assistant"},
                                      {"content", json::Value::array({{{"type", "output_text"}, {"text", text}}})}}})}};
}

Reply text(const std::string& t, const std::string& id, const std::string& response_id) {
  return raw(text_output(t, response_id), id);
}

// Each call is an item of its own in "output", in the order given, and not a part of a message. No
// calls give an empty list.
json::Value function_calls_output(const std::vector<FunctionCall>& calls, const std::string& response_id) {
  json::Value output = json::Value::array();
  for (const auto& c : calls)
    output.push_back({{"type", "function_call"}, {"call_id", c.call_id}, {"name", c.name}, {"arguments", c.arguments}});
  return {{"id", response_id}, {"object", "response"}, {"output", output}};
}

json::Value image_generation_output(const std::string& base64_image, const std::string& response_id) {
  return {{"id", response_id},
          {"object", "response"},
          {"output", json::Value::array(
                         {{{"type", "image_generation_call"}, {"status", "completed"}, {"result", base64_image}}})}};
}

json::Value images_b64(const std::string& base64_image) {
  return {{"data", json::Value::array({{{"b64_json", base64_image}}})}};
}

json::Value images_url(const std::string& url) { return {{"data", json::Value::array({{{"url", url}}})}}; }

// The message is nested in an object under "error", and there is no gateway envelope around it.
Reply error(int status, const std::string& message) { return Reply::json({{"error", {{"message", message}}}}, status); }

}  // namespace gateway

namespace ollama {

namespace {

constexpr const char* kCreatedAt = "2024-07-22T20:33:28.123648Z";

}  // namespace

// Reads each request to decide on the form of its answer, so one responder serves streaming and
// plain clients alike. It holds its own copy of the answer, as it outlives this call.
Responder chat(ChatAnswer a) {
  return [a](const Received& r) {
    const json::Value request = r.json();
    // Streaming is the default: only a literal false turns it off, so a missing member or a body
    // that is no JSON object is streamed.
    const bool stream = !(request.is_object() && request.contains("stream") && request["stream"] == false);
    const bool think = request.is_object() && request.contains("think") && request["think"] == true;
    std::string content = a.content, thinking;
    if (!a.thinking.empty()) {
      if (think)
        thinking = a.thinking;
      else
        content = "<think>\n" + a.thinking + "\n</think>\n\n" + content;
    }
    auto line = [&](json::Value message, bool done) {
      json::Value v = {{"model", a.model}, {"created_at", kCreatedAt}, {"message", std::move(message)}, {"done", done}};
      // Only the closing object carries the reason and the counters; their values are fixed and do
      // not follow the length of the text.
      if (done) {
        v["done_reason"] = "stop";
        v["total_duration"] = 4883583458LL;
        v["load_duration"] = 1334875;
        v["prompt_eval_count"] = 26;
        v["prompt_eval_duration"] = 342546000;
        v["eval_count"] = 282;
        v["eval_duration"] = 4535599000LL;
      }
      return v;
    };
    if (!stream) {
      json::Value message = {{"role", "assistant"}, {"content", content}};
      if (!thinking.empty()) message["thinking"] = thinking;
      return Reply::json(line(std::move(message), true));
    }
    // streamed in the pieces a model writes: each word with the space after it
    std::string out;
    // Thoughts go out before the content. With no thoughts and the content "Hi there" the lines
    // carry "Hi ", "there" and a closing empty text with done set, so a client gets the text back
    // by joining the pieces.
    for (const auto& piece : pieces(thinking, ' '))
      out += json::to_compact(line({{"role", "assistant"}, {"content", ""}, {"thinking", piece}}, false)) + "\n";
    for (const auto& piece : pieces(content, ' '))
      out += json::to_compact(line({{"role", "assistant"}, {"content", piece}}, false)) + "\n";
    out += json::to_compact(line({{"role", "assistant"}, {"content", ""}}, true)) + "\n";
    Reply reply = Reply::text(std::move(out), 200, "application/x-ndjson");
    reply.chunked = true;
    return reply;
  };
}

Responder chat(const std::string& content, const std::string& model) { return chat(ChatAnswer{content, model}); }

// Here "error" is the message itself, not an object that holds one.
Reply error(int status, const std::string& message) { return Reply::json({{"error", message}}, status); }

Reply tags(const std::vector<std::string>& models) {
  json::Value list = json::Value::array();
  for (const auto& m : models) list.push_back({{"name", m}, {"model", m}});
  return Reply::json({{"models", list}});
}

}  // namespace ollama

namespace openai {

// Cached and reasoning tokens are reported as details of the input and output counts and are not
// added to the total: 10 in with 4 cached and 5 out with 2 for reasoning make 15.
Reply response(std::uint64_t input_tokens, std::uint64_t output_tokens, std::uint64_t cached_tokens,
               std::uint64_t reasoning_tokens) {
  return Reply::json({{"id", "resp_test"},
                      {"object", "response"},
                      {"output_text", "OK"},
                      {"usage",
                       {{"input_tokens", input_tokens},
                        {"input_tokens_details", {{"cached_tokens", cached_tokens}}},
                        {"output_tokens", output_tokens},
                        {"output_tokens_details", {{"reasoning_tokens", reasoning_tokens}}},
                        {"total_tokens", input_tokens + output_tokens}}}});
}

// The ids are JSON values and not strings, so a test can also list a model whose id has another
// type.
Reply models(const std::vector<json::Value>& ids) {
  json::Value data = json::Value::array();
  for (const auto& id : ids) data.push_back({{"id", id}, {"object", "model"}, {"owned_by", "system"}});
  return Reply::json({{"object", "list"}, {"data", data}});
}

Reply error(int status, const std::string& message, const std::string& param) {
  json::Value e = {{"message", message}, {"type", "invalid_request_error"}};
  // An empty `param` is written as null, not as an empty string.
  e["param"] = param.empty() ? json::Value() : json::Value(param);
  return Reply::json({{"error", e}}, status);
}

namespace {

// Gives the bare body without a status, so that the model below can return the two as a pair.
// Empty `param` and `code` become null but their members are still there.
json::Value error_body(const std::string& message, const std::string& type, const std::string& param,
                       const std::string& code) {
  return {{"error",
           {{"message", message},
            {"type", type},
            {"param", param.empty() ? json::Value() : json::Value(param)},
            {"code", code.empty() ? json::Value() : json::Value(code)}}}};
}

// rfind with position 0 looks at the start only, which makes it a prefix test.
bool gpt5_model(const std::string& model) { return model.rfind("gpt-5", 0) == 0; }

bool reasoning_model(const std::string& model) {
  if (gpt5_model(model)) return true;
  // An "o" followed by a digit: "o3-mini" counts, "gpt-4o" does not.
  return model.size() >= 2 && model[0] == 'o' && model[1] >= '0' && model[1] <= '9';
}

// Never fails on odd input: a value that is no object, a missing member and a member that is no
// string all give the fallback.
std::string text_member(const json::Value& v, const char* key, const std::string& fallback = "") {
  if (!v.is_object()) return fallback;
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// The service's request body inside a managed gateway envelope ({"input": {"body": ...}});
// null when the envelope carries none.
json::Value enveloped_body(const Received& r) {
  const json::Value envelope = r.json();
  if (envelope.is_object() && envelope.contains("input") && envelope["input"].is_object() &&
      envelope["input"].contains("body"))
    return envelope["input"]["body"];
  return json::Value();
}

// The first `bytes` bytes of a text, not splitting a UTF-8 sequence.
std::string cut_text(const std::string& text, std::size_t bytes) {
  // This return also keeps text[bytes] below within the text. The loop then steps back over UTF-8
  // continuation bytes: "aé" is 61 C3 A9, so a cut at 2 lands on A9, moves to 1 and leaves "a".
  if (bytes >= text.size()) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

}  // namespace

Reply coded_error(int status, const std::string& message, const std::string& type, const std::string& code,
                  const std::string& param) {
  return Reply::json(error_body(message, type, param, code), status);
}

// Copies of a ResponsesModel share one State, and the mutex guards all the rest of it. `held` has
// the response ids a later request may continue from; `made` numbers the responses.
struct ResponsesModel::State {
  std::mutex mutex;
  std::deque<Turn> turns;
  std::set<std::string> held;
  int made = 0;
};

ResponsesModel::ResponsesModel() : state_(std::make_shared<State>()) {}

ResponsesModel& ResponsesModel::then(Turn turn) {
  std::lock_guard lk(state_->mutex);
  state_->turns.push_back(std::move(turn));
  return *this;
}

// From then on a request that continues from this id is refused as if the response had never been
// made. An unknown id changes nothing.
void ResponsesModel::forget(const std::string& response_id) {
  std::lock_guard lk(state_->mutex);
  state_->held.erase(response_id);
}

// Any effort not named here, "medium" included, costs 640.
std::uint32_t ResponsesModel::reasoning_tokens(const std::string& effort) {
  if (effort == "none") return 0;
  if (effort == "minimal") return 32;
  if (effort == "low") return 192;
  if (effort == "high") return 1536;
  if (effort == "xhigh") return 3072;
  return 640;  // medium
}

// Checks the request first and takes a turn only when all checks pass, so a refused request uses
// up neither a turn nor a number. The lock is held throughout, so parallel requests get their
// turns and ids in step. It is const because only the shared state changes, not the pointer to it.
std::pair<int, json::Value> ResponsesModel::answer(const json::Value& body) const {
  std::lock_guard lk(state_->mutex);
  const std::string model = text_member(body, "model");
  const bool reasons = reasoning_model(model);
  if (reasons && body.contains("temperature") && !(body["temperature"].is_number() && body["temperature"] == 1)) {
    return {400,
            error_body("Unsupported value: 'temperature' does not support " + json::to_compact(body["temperature"]) +
                           " with this model. Only the default (1) value is supported.",
                       "invalid_request_error", "temperature", "unsupported_value")};
  }
  // only reasoning models take reasoning settings, and only the GPT-5 family a verbosity
  if (!reasons && body.contains("reasoning")) {
    // The error names the nested setting if the request has one, otherwise the whole object.
    const bool effort = body["reasoning"].is_object() && body["reasoning"].contains("effort");
    const std::string param = effort ? "reasoning.effort" : "reasoning";
    return {400, error_body("Unsupported parameter: '" + param + "' is not supported with this model.",
                            "invalid_request_error", param, "unsupported_parameter")};
  }
  if (!gpt5_model(model) && body.contains("text") && body["text"].is_object() && body["text"].contains("verbosity") &&
      body["text"]["verbosity"] != "medium") {
    return {400, error_body("Unsupported value: 'text.verbosity' does not support " +
                                json::to_compact(body["text"]["verbosity"]) +
                                " with this model. Supported values are: 'medium'.",
                            "invalid_request_error", "text.verbosity", "unsupported_value")};
  }
  json::Value previous = nullptr;
  if (body.contains("previous_response_id")) {
    previous = body["previous_response_id"];
    // An id that is no string can never be held; it is turned into JSON text just for the message.
    // That goes for an explicit null too, while leaving the member out starts a new conversation.
    const std::string id = previous.is_string() ? previous.get<std::string>() : json::to_compact(previous);
    if (!previous.is_string() || !state_->held.count(id))
      return {400, error_body("Previous response with id '" + id + "' not found.", "invalid_request_error",
                              "previous_response_id", "previous_response_not_found")};
  }
  if (state_->turns.empty())
    return {500,
            error_body("The server had an error while processing your request.", "server_error", "", "server_error")};
  Turn turn = std::move(state_->turns.front());
  state_->turns.pop_front();
  // The same number goes into the ids of the response and its items: the first response is
  // "resp_1", with "rs_1" and "fc_1_1" inside it.
  const std::string n = std::to_string(++state_->made);
  const std::string id = "resp_" + n;
  state_->held.insert(id);

  json::Value reasoning_setting = body.is_object() && body.contains("reasoning") ? body["reasoning"] : json::Value();
  const std::string effort = text_member(reasoning_setting, "effort", "medium");
  const std::uint64_t reasoning = reasons ? reasoning_tokens(effort) : 0;
  // A missing, negative or fractional limit counts as none, and the budget is then the largest
  // 64-bit number.
  const bool limited = body.contains("max_output_tokens") && body["max_output_tokens"].is_number_unsigned();
  const std::uint64_t budget = limited ? body["max_output_tokens"].get<std::uint64_t>() : UINT64_MAX;

  json::Value output = json::Value::array();
  std::uint64_t used = 0;
  bool incomplete = false;
  if (reasoning > 0) {
    // Reasoning is paid before any visible text. With effort medium (640) and a limit of 200,
    // `used` becomes 200 and the response is incomplete; a limit of exactly 640 leaves nothing for
    // text and is incomplete as well.
    used = std::min(reasoning, budget);
    incomplete = reasoning >= budget;
    output.push_back({{"type", "reasoning"},
                      {"id", "rs_" + n},
                      {"summary", json::Value::array({{{"type", "summary_text"}, {"text", turn.reasoning}}})},
                      {"content", json::Value::array({{{"type", "reasoning_text"}, {"text", turn.reasoning}}})}});
  }
  // Spends the tokens of `text` (four bytes each); what the budget cannot hold is cut off.
  auto spend = [&](const std::string& text) -> std::string {
    if (incomplete) return {};
    // Rounds up, so 5 bytes cost 2 tokens.
    const std::uint64_t tokens = (text.size() + 3) / 4;
    if (used + tokens <= budget) {
      used += tokens;
      return text;
    }
    // With a budget of 10 and 8 used, a text of 20 bytes needs 5 tokens but has room for 2, so at
    // most 8 bytes are kept. Setting `incomplete` makes each later call return nothing.
    const std::uint64_t room = budget - used;
    used = budget;
    incomplete = true;
    return cut_text(text, static_cast<std::size_t>(room * 4));
  };
  auto message = [&](const std::string& text, const char* phase) {
    if (text.empty()) return;
    // Must run before the item is built, because it may set `incomplete`, which the status below
    // reads. A text cut to nothing adds no item.
    const std::string written = spend(text);
    if (written.empty()) return;
    json::Value item = {
        {"type", "message"},
        {"id", "msg_" + n + "_" + phase},
        {"status", incomplete ? "incomplete" : "completed"},
        {"role", "assistant"},
        {"content",
         json::Value::array({{{"type", "output_text"}, {"text", written}, {"annotations", json::Value::array()}}})}};
    if (reasons) item["phase"] = phase;  // older models mark no phase
    output.push_back(std::move(item));
  };
  if (!turn.refusal.empty()) {
    output.push_back({{"type", "message"},
                      {"id", "msg_" + n + "_refusal"},
                      {"status", "completed"},
                      {"role", "assistant"},
                      {"content", json::Value::array({{{"type", "refusal"}, {"refusal", turn.refusal}}})}});
    if (reasons) output.back()["phase"] = "final_answer";
    used += (turn.refusal.size() + 3) / 4;
  }
  message(turn.commentary, "commentary");
  int call_number = 0;
  for (const auto& call : turn.calls) {
    // A call is written whole or not at all, since half its arguments would not be valid JSON. A
    // shorter result means the budget ran out, and the calls after it are dropped too.
    if (spend(call.name + call.arguments).size() != (call.name + call.arguments).size()) break;
    output.push_back({{"type", "function_call"},
                      {"id", "fc_" + n + "_" + std::to_string(++call_number)},
                      {"call_id", call.call_id},
                      {"name", call.name},
                      {"arguments", call.arguments},
                      {"status", "completed"}});
  }
  message(turn.text, "final_answer");

  // An estimate from the size of the request as compact JSON, rounded down: 402 bytes count as 100
  // tokens.
  const std::uint64_t input_tokens = json::to_compact(body).size() / 4;
  // Some members follow the request (instructions, limit, previous id, effort), while others such
  // as temperature, tools and verbosity are fixed whatever was asked. Reasoning tokens are already
  // part of `used`: 640 of them and a text of 400 bytes make 740 output tokens.
  json::Value response = {
      {"id", id},
      {"object", "response"},
      {"created_at", 1741476542},
      {"status", incomplete ? "incomplete" : "completed"},
      {"error", nullptr},
      {"incomplete_details", incomplete ? json::Value{{"reason", "max_output_tokens"}} : json::Value()},
      {"instructions", body.contains("instructions") ? body["instructions"] : json::Value()},
      {"max_output_tokens", limited ? body["max_output_tokens"] : json::Value()},
      {"model", model + "-2026-03-05"},
      {"output", std::move(output)},
      {"parallel_tool_calls", true},
      {"previous_response_id", previous},
      {"reasoning", {{"effort", reasons ? json::Value(effort) : json::Value()}, {"summary", nullptr}}},
      {"store", true},
      {"temperature", 1.0},
      {"text", {{"format", {{"type", "text"}}}, {"verbosity", "medium"}}},
      {"tool_choice", "auto"},
      {"tools", json::Value::array()},
      {"top_p", 1.0},
      {"truncation", "disabled"},
      {"usage",
       {{"input_tokens", input_tokens},
        {"input_tokens_details", {{"cached_tokens", 0}}},
        {"output_tokens", used},
        {"output_tokens_details", {{"reasoning_tokens", std::min(reasoning, budget)}}},
        {"total_tokens", input_tokens + used}}},
      {"user", nullptr},
      {"metadata", json::Value::object()}};
  return {200, std::move(response)};
}

Responder ResponsesModel::through_gateway() const {
  // The copy shares the state, so turns added or ids forgotten later on the original still take
  // effect, and the responder may outlive it.
  ResponsesModel model = *this;
  auto replies = std::make_shared<std::atomic<int>>(0);
  return [model, replies](const Received& r) {
    auto [status, value] = model.answer(enveloped_body(r));
    // An error goes back as the service's plain body, without envelope or gateway id, and does not
    // advance the counter.
    if (status != 200) return Reply::json(value, status);
    const auto& usage = value["usage"];
    return gateway::raw(value, "gw_" + std::to_string(++*replies), usage["input_tokens"].get<std::uint64_t>(),
                        usage["output_tokens"].get<std::uint64_t>(), 0);
  };
}

namespace {

struct ImageField {
  const char* name;
  std::vector<std::string> values;  // empty: any value
};

// The fields each image model documents, with the values it takes.
const std::vector<ImageField>& image_fields(const std::string& model) {
  // The lists are static, so the reference returned stays valid for the whole run.
  static const std::vector<ImageField> dall_e_3 = {{"model", {}},
                                                   {"prompt", {}},
                                                   {"n", {}},
                                                   {"size", {"1024x1024", "1792x1024", "1024x1792"}},
                                                   {"quality", {"standard", "hd"}},
                                                   {"style", {"vivid", "natural"}},
                                                   {"response_format", {"url", "b64_json"}},
                                                   {"user", {}}};
  static const std::vector<ImageField> dall_e_2 = {{"model", {}},
                                                   {"prompt", {}},
                                                   {"n", {}},
                                                   {"size", {"256x256", "512x512", "1024x1024"}},
                                                   {"quality", {"standard"}},
                                                   {"response_format", {"url", "b64_json"}},
                                                   {"user", {}}};
  static const std::vector<ImageField> gpt_image = {{"model", {}},
                                                    {"prompt", {}},
                                                    {"n", {}},
                                                    {"size", {}},
                                                    {"quality", {"low", "medium", "high", "auto"}},
                                                    {"output_format", {"png", "jpeg", "webp"}},
                                                    {"output_compression", {}},
                                                    {"background", {"transparent", "opaque", "auto"}},
                                                    {"moderation", {"low", "auto"}},
                                                    {"user", {}}};
  // Prefix tests, so a name with a suffix finds its family. Any other name, an empty one included,
  // gets the last list.
  if (model.rfind("dall-e-3", 0) == 0) return dall_e_3;
  if (model.rfind("dall-e-2", 0) == 0) return dall_e_2;
  return gpt_image;
}

std::string supported_values(const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The last value is joined with "and", the others with commas: three values read "'a', 'b' and
    // 'c'".
    if (i > 0) out += i + 1 == values.size() ? " and " : ", ";
    out += "'" + values[i] + "'";
  }
  return out;
}

}  // namespace

// Checks every field of the request against the model's list before it makes an image, and answers
// 400 for the first one that is unknown or has a value not listed.
Responder images_through_gateway(const std::string& image_url) {
  auto replies = std::make_shared<std::atomic<int>>(0);
  return [image_url, replies](const Received& r) {
    const json::Value body = enveloped_body(r);
    const std::string model = text_member(body, "model");
    const auto& fields = image_fields(model);
    for (const auto& [key, value] : body.items()) {
      auto field = std::find_if(fields.begin(), fields.end(), [&](const ImageField& f) { return key == f.name; });
      if (field == fields.end())
        return Reply::json(
            error_body("Unknown parameter: '" + key + "'.", "invalid_request_error", key, "unknown_parameter"), 400);
      if (field->values.empty()) continue;
      // A value that is no string is compared as its JSON text, so the number 5 is looked up, and
      // reported, as "5".
      const std::string given = value.is_string() ? value.get<std::string>() : json::to_compact(value);
      if (std::find(field->values.begin(), field->values.end(), given) == field->values.end())
        return Reply::json(
            error_body("Invalid value: '" + given + "'. Supported values are: " + supported_values(field->values) + ".",
                       "invalid_request_error", key, "invalid_value"),
            400);
    }
    const bool dall_e = model.rfind("dall-e", 0) == 0;
    // The dall-e models answer with a link unless asked for "b64_json"; the others always send the
    // bytes. Their list has no response_format, so a request with that field was already refused
    // above.
    json::Value image = !dall_e || text_member(body, "response_format") == "b64_json"
                            ? json::Value{{"b64_json", tiny_png_base64()}}
                            : json::Value{{"url", image_url}, {"revised_prompt", text_member(body, "prompt")}};
    json::Value response = {{"created", 1713833628}, {"data", json::Value::array({image})}};
    if (!dall_e)
      response["usage"] = {{"total_tokens", 100},
                           {"input_tokens", 50},
                           {"output_tokens", 50},
                           {"input_tokens_details", {{"text_tokens", 10}, {"image_tokens", 40}}}};
    return gateway::raw(response, "gw_img_" + std::to_string(++*replies), 50, 50, 0);
  };
}

}  // namespace openai

}  // namespace voz::testing
