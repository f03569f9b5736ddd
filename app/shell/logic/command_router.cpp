#include "app/shell/logic/command_router.hpp"

#include "app/shell/logic/bridge_protocol.hpp"

namespace voz::shell {

void route_command(const core::CommandTable& table, std::string name, json::Value args,
                   std::shared_ptr<const core::AppHandle> handle, const OrderedExecutor& run_in_order,
                   std::function<void(std::string reply_text)> answer) {
  const core::CommandEntry* entry = core::find_command(table, name);
  if (!entry) return answer(reply_error(core::command_not_found_text(name)));
  core::CommandRequest request{
      std::move(name), std::move(args), std::move(handle),
      [answer = std::move(answer)](core::Answer a) { answer(a.ok ? reply_ok(a.payload) : reply_error(a.payload)); }};
  if (entry->mode == core::Mode::Sync) {
    run_in_order([&table, request = std::move(request)]() mutable { core::dispatch(table, std::move(request)); });
  } else {
    // the table reads the arguments and runs the command as a task
    core::dispatch(table, std::move(request));
  }
}

}  // namespace voz::shell
