#include "tests/support/stand_ins.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <httplib.h>

namespace voz::testing {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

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

json::Value Received::json() const {
  auto v = json::parse(body);
  return v ? std::move(v).value() : json::Value();
}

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

struct StandIn::Impl {
  httplib::Server server;
  std::thread thread;
};

StandIn::StandIn(const std::string& bind_address) : impl_(std::make_unique<Impl>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Received r;
    r.method = req.method;
    r.path = req.path;
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    r.body = req.body;
    Reply reply = answer(r);
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    res.status = reply.status;
    res.set_content(reply.body, reply.content_type.c_str());
  };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  port_ = impl_->server.bind_to_any_port(bind_address);
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StandIn::~StandIn() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string StandIn::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

StandIn& StandIn::enqueue(const std::string& path, Reply reply) {
  std::lock_guard lk(mutex_);
  queued_[path].push_back(std::move(reply));
  return *this;
}

StandIn& StandIn::fallback(const std::string& path, Responder responder) {
  std::lock_guard lk(mutex_);
  fallbacks_[path] = std::move(responder);
  return *this;
}

std::vector<Received> StandIn::received() const {
  std::lock_guard lk(mutex_);
  return received_;
}

std::vector<Received> StandIn::received(const std::string& path) const {
  std::lock_guard lk(mutex_);
  std::vector<Received> out;
  for (const auto& r : received_)
    if (r.path == path) out.push_back(r);
  return out;
}

Reply StandIn::answer(const Received& r) {
  Responder responder;
  {
    std::lock_guard lk(mutex_);
    received_.push_back(r);
    auto q = queued_.find(r.path);
    if (q != queued_.end() && !q->second.empty()) {
      Reply reply = std::move(q->second.front());
      q->second.pop_front();
      return reply;
    }
    auto f = fallbacks_.find(r.path);
    if (f != fallbacks_.end()) responder = f->second;
  }
  if (responder) return responder(r);
  return Reply::json({{"error", {{"message", "No scripted reply for " + r.path}}}}, 404);
}

std::string non_loopback_ipv4() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return "";
  std::string found;
  for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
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
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  ::close(fd);  // bound but never listening, then released: connections are refused
  return "http://127.0.0.1:" + std::to_string(port);
}

std::string base64(std::string_view bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  while (i + 2 < bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
    i += 3;
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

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

Reply raw(const json::Value& response, const std::string& id, std::uint64_t input_tokens, std::uint64_t output_tokens,
          std::uint64_t cached_tokens) {
  return Reply::json({{"id", id},
                      {"response", response},
                      {"usage",
                       {{"inputTokens", input_tokens}, {"outputTokens", output_tokens}, {"cachedInputTokens", cached_tokens}}}});
}

json::Value text_output(const std::string& text, const std::string& response_id) {
  return {{"id", response_id},
          {"object", "response"},
          {"output",
           json::Value::array({{{"type", "message"},
                                {"role", "assistant"},
                                {"content", json::Value::array({{{"type", "output_text"}, {"text", text}}})}}})}};
}

Reply text(const std::string& t, const std::string& id, const std::string& response_id) {
  return raw(text_output(t, response_id), id);
}

json::Value function_calls_output(const std::vector<FunctionCall>& calls, const std::string& response_id) {
  json::Value output = json::Value::array();
  for (const auto& c : calls)
    output.push_back({{"type", "function_call"}, {"call_id", c.call_id}, {"name", c.name}, {"arguments", c.arguments}});
  return {{"id", response_id}, {"object", "response"}, {"output", output}};
}

json::Value image_generation_output(const std::string& base64_image, const std::string& response_id) {
  return {{"id", response_id},
          {"object", "response"},
          {"output", json::Value::array({{{"type", "image_generation_call"}, {"status", "completed"}, {"result", base64_image}}})}};
}

json::Value images_b64(const std::string& base64_image) {
  return {{"data", json::Value::array({{{"b64_json", base64_image}}})}};
}

json::Value images_url(const std::string& url) { return {{"data", json::Value::array({{{"url", url}}})}}; }

Reply error(int status, const std::string& message) {
  return Reply::json({{"error", {{"message", message}}}}, status);
}

}  // namespace gateway

namespace ollama {

Reply chat(const std::string& content, const std::string& model) {
  return Reply::json({{"model", model},
                      {"message", {{"role", "assistant"}, {"content", content}}},
                      {"done", true},
                      {"prompt_eval_count", 20},
                      {"eval_count", 8}});
}

Reply error(int status, const std::string& message) { return Reply::json({{"error", message}}, status); }

Reply tags(const std::vector<std::string>& models) {
  json::Value list = json::Value::array();
  for (const auto& m : models) list.push_back({{"name", m}, {"model", m}});
  return Reply::json({{"models", list}});
}

}  // namespace ollama

namespace openai {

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

Reply models(const std::vector<json::Value>& ids) {
  json::Value data = json::Value::array();
  for (const auto& id : ids) data.push_back({{"id", id}, {"object", "model"}, {"owned_by", "system"}});
  return Reply::json({{"object", "list"}, {"data", data}});
}

Reply error(int status, const std::string& message, const std::string& param) {
  json::Value e = {{"message", message}, {"type", "invalid_request_error"}};
  e["param"] = param.empty() ? json::Value() : json::Value(param);
  return Reply::json({{"error", e}}, status);
}

}  // namespace openai

}  // namespace voz::testing
