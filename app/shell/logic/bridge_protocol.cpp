#include "app/shell/logic/bridge_protocol.hpp"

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

namespace {

// The DOM events between the two halves; every detail is JSON text.
constexpr const char* kEventsJs =
    "  const REQUEST = 'vozododer-bridge:request';\n"
    "  const REPLY = 'vozododer-bridge:reply';\n"
    "  const EVENT = 'vozododer-bridge:event';\n"
    "  const FIRST_SCREEN = 'vozododer:first-screen';\n";

}  // namespace

std::string bridge_world_script(const std::string& token_text) {
  std::string token;
  json::write_string(token, token_text);
  std::string s;
  s += "(() => {\n";
  s += "  'use strict';\n";
  s += "  if (window.top !== window) return;\n";
  s += "  const handlers = window.webkit && window.webkit.messageHandlers;\n";
  s += "  const channel = handlers && handlers.vozododer;\n";
  s += "  if (!channel || typeof window.__vozododerDeliver === 'function') return;\n";
  s += "  const TOKEN = " + token + ";\n";
  s += kEventsJs;
  s += "  const send = (message) => channel.postMessage(JSON.stringify(Object.assign({ token: TOKEN }, message)));\n";
  s += "  const reply = (id, answerText) => {\n";
  s += "    document.dispatchEvent(new CustomEvent(REPLY, { detail: '{\"id\":' + id + ',\"answer\":' + answerText + "
       "'}' }));\n";
  s += "  };\n";
  s += "  const failure = (error) => JSON.stringify({ ok: false, error:\n";
  s += "    error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error) });\n";
  s += "  document.addEventListener(REQUEST, (e) => {\n";
  s += "    if (typeof e.detail !== 'string') return;\n";
  s += "    let request;\n";
  s += "    try { request = JSON.parse(e.detail); } catch (error) { return; }\n";
  s += "    if (!request || typeof request !== 'object') return;\n";
  s += "    const id = request.id;\n";
  s += "    if (!Number.isSafeInteger(id) || id < 0) return;\n";
  s += "    const message = { kind: String(request.kind) };\n";
  s += "    for (const key of ['command', 'operation', 'event', 'step']) if (key in request) message[key] = "
       "String(request[key]);\n";
  s += "    if ('args' in request) message.args = request.args;\n";
  s += "    new Promise((resolve) => resolve(send(message))).then((text) => {\n";
  s += "      if (id > 0) reply(id, typeof text === 'string' ? text : failure('The shell gave no answer.'));\n";
  s += "    }, (error) => {\n";
  s += "      if (id > 0) reply(id, failure(error));\n";
  s += "    });\n";
  s += "  });\n";
  s += "  const deliver = (event, payload) => {\n";
  s += "    document.dispatchEvent(new CustomEvent(EVENT, { detail: JSON.stringify({ event, payload }) }));\n";
  s += "  };\n";
  s += "  Object.defineProperty(window, '__vozododerDeliver', { value: deliver, writable: false, configurable: false, "
       "enumerable: false });\n";
  s += "})();\n";
  return s;
}

std::string bridge_page_script(bool trace) {
  std::string s;
  s += "(() => {\n";
  s += "  'use strict';\n";
  s += "  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__VOZODODER__')) return;\n";
  s += kEventsJs;
  s += "  const TRACE = " + std::string(trace ? "true" : "false") + ";\n";
  // the page's later scripts cannot change what the bridge itself uses
  s += "  const dispatch = EventTarget.prototype.dispatchEvent.bind(document);\n";
  s += "  const listenTo = EventTarget.prototype.addEventListener.bind(document);\n";
  s += "  const Custom = CustomEvent, stringify = JSON.stringify, parse = JSON.parse;\n";
  s += "  const pending = new Map();\n";
  s += "  let nextCall = 1;\n";
  s += "  const post = (message) => dispatch(new Custom(REQUEST, { detail: stringify(message) }));\n";
  // every failure reaches the caller as a rejected promise whose reason is the error text
  s += "  const call = (message) => new Promise((resolve, reject) => {\n";
  s += "    const id = nextCall++;\n";
  s += "    let detail;\n";
  s += "    try { detail = stringify({ id, ...message }); } catch (error) {\n";
  s += "      reject(error && typeof error === 'object' && 'message' in error ? String(error.message) : "
       "String(error));\n";
  s += "      return;\n";
  s += "    }\n";
  s += "    pending.set(id, { resolve, reject });\n";
  s += "    dispatch(new Custom(REQUEST, { detail }));\n";
  s += "  });\n";
  s += "  listenTo(REPLY, (e) => {\n";
  s += "    let reply;\n";
  s += "    try { reply = parse(e.detail); } catch (error) { return; }\n";
  s += "    const entry = reply && pending.get(reply.id);\n";
  s += "    if (!entry) return;\n";
  s += "    pending.delete(reply.id);\n";
  s += "    const answer = reply.answer;\n";
  s += "    if (answer && answer.ok) entry.resolve(answer.value);\n";
  s += "    else entry.reject(answer && 'error' in answer ? answer.error : 'The shell gave no answer.');\n";
  s += "  });\n";
  s += "  const argsOf = (args) => (args === undefined || args === null ? {} : args);\n";
  s += "  const listeners = new Map();\n";
  s += "  let nextListener = 1;\n";
  s += "  const EVENT_NAME = /^[A-Za-z0-9\\-\\/:_]+$/;\n";
  s += "  listenTo(EVENT, (e) => {\n";
  s += "    let delivered;\n";
  s += "    try { delivered = parse(e.detail); } catch (error) { return; }\n";
  s += "    const event = delivered && delivered.event;\n";
  s += "    const forEvent = listeners.get(event);\n";
  s += "    if (!forEvent) return;\n";
  s += "    for (const handler of Array.from(forEvent.values())) {\n";
  s += "      try { handler({ event, payload: delivered.payload }); } catch (error) { console.error(error); }\n";
  s += "      if (TRACE) post({ id: 0, kind: 'delivered', event });\n";
  s += "    }\n";
  s += "  });\n";
  // Traced runs also note when the page says its first screen is up, once it has been painted
  // (the frame after the one that drew it).
  s += "  if (TRACE) listenTo(FIRST_SCREEN, () => {\n";
  s += "    const noted = () => post({ id: 0, kind: 'page', step: 'first-screen' });\n";
  s += "    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(noted, 0));\n";
  s += "    else setTimeout(noted, 0);\n";
  s += "  }, { once: true });\n";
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
  s += "        return Promise.reject('Event name must include only alphanumeric characters, `-`, `/`, `:` and "
       "`_`.');\n";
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
  s += "  Object.defineProperty(window, '__VOZODODER__', { value: bridge, writable: false, configurable: false, "
       "enumerable: false });\n";
  s += "})();\n";
  return s;
}

std::string event_delivery_script(std::string_view event, std::string_view payload_json) {
  std::string s = "(() => { const d = window.__vozododerDeliver; if (typeof d === 'function') d(";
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
  } else if (k == "page") {
    m.kind = MessageKind::Page;
    name_key = "step";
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
void BridgeTrace::answered(std::string_view command) { line("answered", "command", command); }
void BridgeTrace::page(std::string_view step) { line("page", "step", step); }
void BridgeTrace::event(std::string_view event) { line("event", "event", event); }
void BridgeTrace::delivered(std::string_view event) { line("delivered", "event", event); }
void BridgeTrace::context_menu(std::string_view actions) { line("context-menu", "actions", actions); }

}  // namespace voz::shell
