// The page side of the bridge, the messages it sends, the answers it receives and the
// optional trace of bridge traffic.
//
// The bridge lives in two scripts injected into the application's own page only (its top
// frame, at document start). The sending half runs in a script world of its own: it alone
// sees the shell's message channel and the page load's token, which no script of the page can
// reach. The page half defines window.__VOZODODER__ (invoke, shell, listen, assetUrl) in the
// page's world and talks to the sending half through DOM events that carry JSON text.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "records/json.hpp"
#include "records/result.hpp"

namespace voz::shell {

// A random hexadecimal text for the page load's message token.
std::string random_hex(std::size_t bytes);

// The script world of the sending half.
inline constexpr const char* kBridgeWorld = "vozododer-bridge";

// The sending half, for the bridge world; every message it sends carries `token`.
std::string bridge_world_script(const std::string& token);

// The page half, for the page's own world. With `trace`, every call of an event listener is
// acknowledged to the shell, and so is the page's first screen once painted (the page fires
// "vozododer:first-screen" on its document when the first screen is in place).
std::string bridge_page_script(bool trace);

// The script, run in the bridge world, that hands one event to every page listener of that
// name.
std::string event_delivery_script(std::string_view event, std::string_view payload_json);

enum class MessageKind { Invoke, Shell, Delivered, Page };

struct BridgeMessage {
  MessageKind kind = MessageKind::Invoke;
  std::string name;  // command, operation, event name or page step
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
  void answered(std::string_view command);
  void event(std::string_view event);
  void delivered(std::string_view event);
  // a step of the page's load ("started", "committed", "first-screen")
  void page(std::string_view step);
  // the actions of a context menu as it is shown, comma-separated
  void context_menu(std::string_view actions);

 private:
  BridgeTrace();
  void line(std::string_view kind, std::string_view key, std::string_view value);
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace voz::shell
