// The page's bridge: messages from the page's script, command calls off the main loop, answers
// and events back to the page.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/shell/logic/bridge_protocol.hpp"
#include "app/shell/logic/command_router.hpp"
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
      } catch (...) {}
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
  std::string name = message.name;
  route_command(
      app::command_table(), std::move(message.name), std::move(message.args), s.handle,
      [&s](std::function<void()> job) { s.commands->post(std::move(job)); },
      [reply, name = std::move(name)](std::string text) {
        BridgeTrace::instance().answered(name);
        on_main([reply, text = std::move(text)] { reply(text); });
      });
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  ShellState& s = state();
  ReplyFn answer = reply_fn(reply, value);
  // Only the application's own page is answered: the document committed last is the
  // application's, and the message carries the token of that page load.
  if (!s.view || !is_app_uri(s.page_uri.c_str()) || s.page_token.empty()) {
    answer(reply_error("The bridge only answers the application's own page."));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    answer(reply_error("The bridge message is not a JSON object."));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  auto message = parse_bridge_message(text ? text : "", s.page_token);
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
    case MessageKind::Page:
      if (message->name == "first-screen") BridgeTrace::instance().page(message->name);
      answer(reply_ok("null"));
      break;
  }
  return TRUE;
}

}  // namespace

void install_bridge(ShellState& s, WebKitUserContentManager* manager) {
  s.content = manager;
  g_signal_connect(manager, "script-message-with-reply-received::vozododer", G_CALLBACK(on_script_message), nullptr);
  // the channel exists only in the bridge's own script world, never in the page's
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "vozododer", kBridgeWorld);
  renew_bridge_scripts(s);
}

void renew_bridge_scripts(ShellState& s) {
  if (!s.content) return;
  s.pending_token = random_hex(16);
  webkit_user_content_manager_remove_all_scripts(s.content);
  // Only documents at the application's own address get the bridge: not an error page, a
  // blob: or data: document, nor any frame.
  static const std::string app_pages = std::string(context::kAppScheme) + "://" + std::string(context::kAppHost) + "/*";
  const char* const allow[] = {app_pages.c_str(), nullptr};
  const std::string sender = bridge_world_script(s.pending_token);
  WebKitUserScript* world =
      webkit_user_script_new_for_world(sender.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(s.content, world);
  webkit_user_script_unref(world);
  static const std::string page_half = bridge_page_script(BridgeTrace::instance().active());
  WebKitUserScript* page = webkit_user_script_new(page_half.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(s.content, page);
  webkit_user_script_unref(page);
}

void send_event(ShellState& s, const std::string& event, const std::string& payload_json) {
  if (!s.view || !valid_event_name(event)) return;  // refused names are dropped
  if (!is_app_uri(s.page_uri.c_str())) return;      // no other page hears the application's events
  BridgeTrace::instance().event(event);
  const std::string script = event_delivery_script(event, payload_json);
  webkit_web_view_evaluate_javascript(s.view, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld, nullptr,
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
