// Routes one command call of the page: synchronous commands go, in order, to the command
// thread; asynchronous ones start as tasks of the runtime; neither runs on the caller's
// (the UI) thread. The answer text is handed to `answer` on whichever thread finishes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/command_table.hpp"

namespace voz::shell {

using OrderedExecutor = std::function<void(std::function<void()>)>;

void route_command(const core::CommandTable& table, std::string name, json::Value args,
                   std::shared_ptr<const core::AppHandle> handle, const OrderedExecutor& run_in_order,
                   std::function<void(std::string reply_text)> answer);

}  // namespace voz::shell
