#include "app/shell/core/bridge_protocol.hpp"

#include <cstdlib>

#include <sodium.h>

#include "core/clock.hpp"

namespace voz::shell {

std::string random_hex(std::size_t bytes) {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  std::string out(bytes * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  out.pop_back();
  return out;
}

std::string bridge_user_script(const BridgeScriptOptions& o) {
  std::string token, deliver;
  json::write_string(token, o.token);
  json::write_string(deliver, o.deliver_name);
  std::string s;
  s += "(() => {\n";
  s += "  'use strict';\n";
  s += "  if (window.top !== window) return;\n";
  s += "  const handlers = window.webkit && window.webkit.messageHandlers;\n";
  s += "  const channel = handlers && handlers.vozododer;\n";
  s += "  if (!channel || Object.prototype.hasOwnProperty.call(window, '__VOZODODER__')) return;\n";
  s += "  const TOKEN = " + token + ";\n";
  s += "  const TRACE = " + std::string(o.trace ? "true" : "false") + ";\n";
  s += "  const post = (message) => channel.postMessage(JSON.stringify(Object.assign({ token: TOKEN }, message)));\n";
  // every failure reaches the caller as a rejected promise whose reason is the error text
  s += "  const call = (message) => new Promise((resolve) => resolve(post(message))).then((text) => {\n";
  s += "    const answer = JSON.parse(text);\n";
  s += "    if (answer.ok) return answer.value;\n";
  s += "    throw answer.error;\n";
  s += "  }, (error) => {\n";
  s += "    throw error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);\n";
  s += "  });\n";
  s += "  const argsOf = (args) => (args === undefined || args === null ? {} : args);\n";
  s += "  const listeners = new Map();\n";
  s += "  let nextListener = 1;\n";
  s += "  const EVENT_NAME = /^[A-Za-z0-9\\-\\/:_]+$/;\n";
  s += "  const deliver = (event, payload) => {\n";
  s += "    const forEvent = listeners.get(event);\n";
  s += "    if (!forEvent) return;\n";
  s += "    for (const handler of Array.from(forEvent.values())) {\n";
  s += "      try { handler({ event, payload }); } catch (error) { console.error(error); }\n";
  s += "      if (TRACE) post({ kind: 'delivered', event }).catch(() => {});\n";
  s += "    }\n";
  s += "  };\n";
  s += "  const encodePath = (path) => String(path).split('/').filter((part) => part.length > 0)\n";
  s += "    .map((part) => encodeURIComponent(part)).join('/');\n";
  s += "  const bridge = Object.freeze({\n";
  s += "    invoke(command, args) {\n";
  s += "      return call({ kind: 'invoke', command: String(command), args: argsOf(args) });\n";
  s += "    },\n";
  s += "    shell(operation, args) {\n";
  s += "      return call({ kind: 'shell', operation: String(operation), args: argsOf(args) });\n";
  s += "    },\n";
  s += "    listen(event, handler) {\n";
  s += "      const name = String(event);\n";
  s += "      if (!EVENT_NAME.test(name)) {\n";
  s += "        return Promise.reject('Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.');\n";
  s += "      }\n";
  s += "      if (typeof handler !== 'function') return Promise.reject('The event handler must be a function.');\n";
  s += "      const id = nextListener++;\n";
  s += "      if (!listeners.has(name)) listeners.set(name, new Map());\n";
  s += "      listeners.get(name).set(id, handler);\n";
  s += "      return Promise.resolve(() => {\n";
  s += "        const forEvent = listeners.get(name);\n";
  s += "        if (forEvent) forEvent.delete(id);\n";
  s += "      });\n";
  s += "    },\n";
  s += "    assetUrl(path) {\n";
  s += "      return 'vozododer-asset://localhost/' + encodePath(path);\n";
  s += "    },\n";
  s += "  });\n";
  s += "  Object.defineProperty(window, '__VOZODODER__', { value: bridge, writable: false, configurable: false, enumerable: false });\n";
  s += "  Object.defineProperty(window, " + deliver + ", { value: deliver, writable: false, configurable: false, enumerable: false });\n";
  s += "})();\n";
  return s;
}

std::string event_delivery_script(const std::string& deliver_name, std::string_view event,
                                  std::string_view payload_json) {
  std::string s = "(() => { const d = window[";
  json::write_string(s, deliver_name);
  s += "]; if (typeof d === 'function') d(";
  json::write_string(s, event);
  s += ", ";
  s += payload_json.empty() ? std::string_view("null") : payload_json;
  s += "); })();";
  return s;
}

Result<BridgeMessage> parse_bridge_message(std::string_view text, std::string_view token) {
  auto v = json::parse(text);
  if (!v || !v->is_object()) return err("The bridge message is not a JSON object.");
  const auto& o = *v;
  auto t = o.find("token");
  if (t == o.end() || !t->is_string() || t->get<std::string>() != token)
    return err("The bridge message does not come from the application's page.");
  auto kind = o.find("kind");
  if (kind == o.end() || !kind->is_string()) return err("The bridge message has no kind.");
  BridgeMessage m;
  const std::string k = kind->get<std::string>();
  const char* name_key = nullptr;
  if (k == "invoke") {
    m.kind = MessageKind::Invoke;
    name_key = "command";
  } else if (k == "shell") {
    m.kind = MessageKind::Shell;
    name_key = "operation";
  } else if (k == "delivered") {
    m.kind = MessageKind::Delivered;
    name_key = "event";
  } else {
    return err("Unknown bridge message kind: " + k);
  }
  auto name = o.find(name_key);
  if (name == o.end() || !name->is_string()) return err(std::string("The bridge message has no ") + name_key + ".");
  m.name = name->get<std::string>();
  if (auto a = o.find("args"); a != o.end()) m.args = *a;
  return m;
}

std::string reply_ok(std::string_view value_json) {
  std::string s = "{\"ok\":true,\"value\":";
  s += value_json.empty() ? std::string_view("null") : value_json;
  s += "}";
  return s;
}

std::string reply_error(std::string_view error_text) {
  std::string s = "{\"ok\":false,\"error\":";
  json::write_string(s, error_text);
  s += "}";
  return s;
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

BridgeTrace& BridgeTrace::instance() {
  static BridgeTrace trace;
  return trace;
}

BridgeTrace::BridgeTrace() {
  const char* path = std::getenv("VOZODODER_TRACE_BRIDGE");
  if (path && *path) file_ = std::fopen(path, "a");
}

void BridgeTrace::line(std::string_view kind, std::string_view key, std::string_view value) {
  if (!file_) return;
  std::string s = "{\"kind\":";
  json::write_string(s, kind);
  s += ",";
  json::write_string(s, key);
  s += ":";
  json::write_string(s, value);
  s += ",\"at\":" + std::to_string(core::unix_millis()) + "}\n";
  std::lock_guard lk(mutex_);
  std::fwrite(s.data(), 1, s.size(), file_);
  std::fflush(file_);
}

void BridgeTrace::invoke(std::string_view command) { line("invoke", "command", command); }
void BridgeTrace::event(std::string_view event) { line("event", "event", event); }
void BridgeTrace::delivered(std::string_view event) { line("delivered", "event", event); }

}  // namespace voz::shell
