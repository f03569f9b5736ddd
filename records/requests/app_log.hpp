// Request of the sidebar timing log.
#pragma once

#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// `request` of append_sidebar_timing_log.
struct SidebarTimingLogRequest {
  std::string projectPath;
  std::string section;
  std::string action;
  std::string clickId;
  double totalMs = 0;
  std::vector<json::Value> marks;
  json::Value metadata;
};
VOZ_RECORD(SidebarTimingLogRequest, VOZ_REQ(projectPath), VOZ_REQ(section), VOZ_REQ(action), VOZ_REQ(clickId),
           VOZ_REQ(totalMs), VOZ_REQ(marks), VOZ_REQ(metadata))

}  // namespace voz::records
