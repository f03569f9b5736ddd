// The interface's sidebar timings, written to the book's application log.
#pragma once

#include <optional>
#include <string>

#include "records/requests/app_log.hpp"
#include "records/result.hpp"

namespace voz::app {

// Answers the new line's "log_" id, or nothing when it could not be written.
Result<std::optional<std::string>> append_sidebar_timing_log(const records::SidebarTimingLogRequest& request);

}  // namespace voz::app
