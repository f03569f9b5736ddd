/*
 * Turns one sidebar timing request into a debug record and appends it to the application log of
 * the book it names. A blank path and one that cannot be normalised are refused with the same
 * error.
 */
#include "app/commands/sidebar_timing_log.hpp"

#include <cstdio>

#include "core/app_log.hpp"
#include "core/text_util.hpp"
#include "project/book_files.hpp"
#include "project/paths.hpp"

namespace voz::app {

Result<std::optional<std::string>> append_sidebar_timing_log(const records::SidebarTimingLogRequest& r) {
  static const char* kRequired = "Project path is required for sidebar timing logs.";
  if (core::txt::trim(r.projectPath).empty()) return err(kRequired);
  auto root = project::normalize_project_path(r.projectPath);
  if (!root) return err(kRequired);
  char ms[64];
  // Two decimals are for the message only, so 12.5 reads "12.50ms"; the metadata keeps the full
  // number.
  std::snprintf(ms, sizeof ms, "%.2f", r.totalMs);
  json::Value metadata = json::Value::object();
  metadata["section"] = r.section;
  metadata["action"] = r.action;
  metadata["clickId"] = r.clickId;
  metadata["totalMs"] = r.totalMs;
  metadata["marks"] = json::Value(r.marks);
  // Nested under its own key, so the caller's names cannot overwrite the fields above.
  metadata["metadata"] = r.metadata;
  records::AppLogRecord e;
  e.level = "debug";
  e.target = "ui.sidebar";
  e.event = "ui.sidebar_timing";
  e.operationId = r.clickId;
  e.feature = "sidebar";
  e.stage = r.action;
  e.message = "Sidebar " + r.section + " " + r.action + " took " + ms + "ms";
  e.metadata = std::move(metadata);
  return core::append_app_log_event(project::book_app_log(*root), std::move(e));
}

}  // namespace voz::app
