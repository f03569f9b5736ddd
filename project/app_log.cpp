/*
 * Turns an event into a JSON record with a fresh id and a timestamp, and appends it as one line to
 * the project's log. Sidebar timing requests are checked, reshaped into such an event and sent
 * down the same path. A failed write is reported as a missing id, not as an error, so logging does
 * not break the action being logged.
 */
#include "project/app_log.hpp"

#include <cstdio>

#include "core/clock.hpp"
#include "project/book_files.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::project {

std::optional<std::string> append_app_log_event(AppLogEvent e) {
  if (!e.project) return std::nullopt;
  records::AppLogRecord rec;
  rec.id = core::new_record_id("log_");
  rec.createdAt = core::created_at_iso_like();
  rec.level = std::move(e.level);
  rec.target = std::move(e.target);
  rec.event = std::move(e.event);
  rec.operationId = std::move(e.operationId);
  rec.feature = std::move(e.feature);
  rec.stage = std::move(e.stage);
  rec.message = std::move(e.message);
  rec.metadata = std::move(e.metadata);

  // the log folder and file are held inside the project like every other project file
  const std::filesystem::path dir = *e.project / kLogsDir;
  // The append needs the folder, so this comes first; if either step fails, the id made above is
  // dropped with the record.
  if (!create_project_dir_all(*e.project, dir)) return std::nullopt;
  // one write of the line and its line feed, so concurrent writers never interleave
  std::string line = rec::to_compact(rec);
  line.push_back('\n');
  if (!append_project_file(*e.project, dir / "app.jsonl", line)) return std::nullopt;
  return rec.id;
}

// A blank path and one that cannot be normalized give the same error; a failed write still counts
// as success, holding no id.
Result<std::optional<std::string>> append_sidebar_timing_log(const records::SidebarTimingLogRequest& r) {
  static const char* kRequired = "Project path is required for sidebar timing logs.";
  if (txt::trim(r.projectPath).empty()) return err(kRequired);
  auto root = project::normalize_project_path(r.projectPath);
  if (!root) return err(kRequired);
  char ms[64];
  // Two decimals serve the message only: 12.3456 reads "12.35ms" there, while the metadata keeps
  // the full number.
  std::snprintf(ms, sizeof ms, "%.2f", r.totalMs);
  json::Value metadata = json::Value::object();
  metadata["section"] = r.section;
  metadata["action"] = r.action;
  metadata["clickId"] = r.clickId;
  metadata["totalMs"] = r.totalMs;
  metadata["marks"] = json::Value(r.marks);
  metadata["metadata"] = r.metadata;
  AppLogEvent e;
  e.project = *root;
  e.level = "debug";
  e.target = "ui.sidebar";
  e.event = "ui.sidebar_timing";
  e.operationId = r.clickId;
  e.feature = "sidebar";
  e.stage = r.action;
  e.message = "Sidebar " + r.section + " " + r.action + " took " + ms + "ms";
  e.metadata = std::move(metadata);
  return append_app_log_event(std::move(e));
}

}  // namespace voz::project
