// The page's bridge: messages from the page's script, command calls off the main loop, answers
// and events back to the page.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/shell/core/bridge_protocol.hpp"
#include "app/shell/core/command_router.hpp"
#include "app/shell/shell.hpp"
#include "app/table/command_registry.hpp"

namespace voz::shell {

// ---- the command thread --------------------------------------------------------

struct CommandThread::Impl {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  std::thread thread;
};

CommandThread::CommandThread() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([impl = impl_.get()] {
    pthread_setname_np(pthread_self(), "vz-commands");
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lk(impl->m);
        impl->cv.wait(lk, [impl] { return impl->stopping || !impl->jobs.empty(); });
        if (impl->jobs.empty()) return;
        job = std::move(impl->jobs.front());
        impl->jobs.pop_front();
      }
      try {
        job();
      } catch (...) {
      }
    }
  });
}

CommandThread::~CommandThread() {
  {
    std::lock_guard lk(impl_->m);
    impl_->stopping = true;
    impl_->jobs.clear();  // calls not yet started are dropped at exit
  }
  impl_->cv.notify_all();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void CommandThread::post(std::function<void()> job) {
  {
    std::lock_guard lk(impl_->m);
    if (impl_->stopping) return;
    impl_->jobs.push_back(std::move(job));
  }
  impl_->cv.notify_one();
}

// ---- main loop -----------------------------------------------------------------

void on_main(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

namespace {

// One pending answer to the page; answered once, on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool answered = false;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    if (!answered) webkit_script_message_reply_return_error_message(reply, "The shell ended the call.");
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  void answer(const std::string& text) {
    if (answered) return;
    answered = true;
    JSCValue* v = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }
};

ReplyFn reply_fn(WebKitScriptMessageReply* reply, JSCValue* value) {
  // the reply objects belong to the main thread, so the last owner may let go anywhere but
  // the release happens there
  std::shared_ptr<PendingReply> pending(new PendingReply(reply, jsc_value_get_context(value)), [](PendingReply* p) {
    if (g_main_context_is_owner(g_main_context_default()))
      delete p;
    else
      on_main([p] { delete p; });
  });
  return [pending](std::string text) { pending->answer(text); };
}

void invoke_command(ShellState& s, BridgeMessage message, ReplyFn reply) {
  route_command(
      app::command_table(), std::move(message.name), std::move(message.args), s.handle,
      [&s](std::function<void()> job) { s.commands->post(std::move(job)); },
      [reply](std::string text) { on_main([reply, text = std::move(text)] { reply(text); }); });
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  ShellState& s = state();
  ReplyFn answer = reply_fn(reply, value);
  // Only the application's own page, in the main frame, is answered.
  if (!s.view || !is_app_uri(webkit_web_view_get_uri(s.view))) {
    answer(reply_error("The bridge only answers the application's own page."));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    answer(reply_error("The bridge message is not a JSON object."));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  auto message = parse_bridge_message(text ? text : "", s.token);
  g_free(text);
  if (!message) {
    answer(reply_error(message.error()));
    return TRUE;
  }
  switch (message->kind) {
    case MessageKind::Invoke:
      BridgeTrace::instance().invoke(message->name);
      invoke_command(s, std::move(*message), std::move(answer));
      break;
    case MessageKind::Shell:
      run_shell_operation(s, message->name, message->args, std::move(answer));
      break;
    case MessageKind::Delivered:
      BridgeTrace::instance().delivered(message->name);
      answer(reply_ok("null"));
      break;
  }
  return TRUE;
}

}  // namespace

void install_bridge(ShellState& s, WebKitUserContentManager* manager) {
  s.token = random_hex(16);
  s.deliver_name = "__vozododer_event_" + random_hex(8);
  g_signal_connect(manager, "script-message-with-reply-received::vozododer", G_CALLBACK(on_script_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "vozododer", nullptr);
  BridgeScriptOptions options{s.token, s.deliver_name, BridgeTrace::instance().active()};
  const std::string source = bridge_user_script(options);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void send_event(ShellState& s, const std::string& event, const std::string& payload_json) {
  if (!s.view || !valid_event_name(event)) return;  // refused names are dropped
  BridgeTrace::instance().event(event);
  const std::string script = event_delivery_script(s.deliver_name, event, payload_json);
  webkit_web_view_evaluate_javascript(s.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

core::EmitFn make_emitter() {
  return [](const std::string& event, const std::string& payload_json) {
    on_main([event, payload_json] { send_event(state(), event, payload_json); });
  };
}

ShellState& state() {
  static ShellState s;
  return s;
}

}  // namespace voz::shell
