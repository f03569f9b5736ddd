// The page side of the bridge (the user script that defines window.__VOZODODER__), the
// messages it sends, the answers it receives and the optional trace of bridge traffic.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "records/json.hpp"
#include "records/result.hpp"

namespace voz::shell {

// A random hexadecimal text for the page's message token and the hidden delivery name.
std::string random_hex(std::size_t bytes);

struct BridgeScriptOptions {
  std::string token;         // every message must carry it; only the injected script knows it
  std::string deliver_name;  // global through which the shell hands events to the page
  bool trace = false;        // post an acknowledgement whenever a listener has been called
};

// The user script injected at document start into the top frame.
std::string bridge_user_script(const BridgeScriptOptions& options);

// The script that hands one event to every page listener of that name.
std::string event_delivery_script(const std::string& deliver_name, std::string_view event,
                                  std::string_view payload_json);

enum class MessageKind { Invoke, Shell, Delivered };

struct BridgeMessage {
  MessageKind kind = MessageKind::Invoke;
  std::string name;  // command, operation or event name
  json::Value args = json::Value::object();
};

// Reads one message of the page; refuses a message without the expected token.
Result<BridgeMessage> parse_bridge_message(std::string_view text, std::string_view token);

// The answer text the page's script turns into a resolved or rejected promise.
std::string reply_ok(std::string_view value_json);
std::string reply_error(std::string_view error_text);

// Whether the shell may send an event of this name (letters, digits, "-", "/", ":", "_").
bool valid_event_name(std::string_view name);

// Appends one JSON line per bridge message to a file (VOZODODER_TRACE_BRIDGE).
class BridgeTrace {
 public:
  // Opens the file named by VOZODODER_TRACE_BRIDGE; inactive when unset.
  static BridgeTrace& instance();
  bool active() const { return file_ != nullptr; }
  void invoke(std::string_view command);
  void event(std::string_view event);
  void delivered(std::string_view event);

 private:
  BridgeTrace();
  void line(std::string_view kind, std::string_view key, std::string_view value);
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace voz::shell
