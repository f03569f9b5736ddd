#include "library/wastebasket.hpp"

#include <algorithm>
#include <system_error>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "library/project_files.hpp"
#include "project/lock.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"
#include "records/json.hpp"

namespace voz::library {

namespace fs = std::filesystem;
namespace txt = core::txt;

namespace {

constexpr std::string_view kRecordName = "trashed.json";
constexpr std::string_view kLinkedWastebasketText =
    "The wastebasket folder is a symbolic link; Vozododer does not follow it.";

// The wastebasket folder, refused when it or the metadata folder holding it is a link: what is
// moved in or erased must stay in the library's own folder.
Result<fs::path> wastebasket_folder() {
  VOZ_TRY(folder, project::default_wastebasket_path());
  std::error_code ec;
  for (const fs::path& p : {folder.parent_path(), folder})
    if (fs::is_symlink(fs::symlink_status(p, ec))) return err(std::string(kLinkedWastebasketText));
  return folder;
}

// The entries of the wastebasket (only the real folders among them when asked), in byte order
// of their names; links are not followed.
Result<std::vector<fs::path>> wastebasket_entries(const fs::path& folder, bool folders_only) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return err(core::os_error_text(ec));
  std::vector<fs::path> entries;
  for (; it != end; it.increment(ec)) {
    if (ec) return err(core::os_error_text(ec));
    std::error_code type_ec;
    const auto st = it->symlink_status(type_ec);
    if (type_ec) return err(core::os_error_text(type_ec));
    if (!folders_only || fs::is_directory(st)) entries.push_back(it->path());
  }
  if (ec) return err(core::os_error_text(ec));
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string text_or(const json::Value& record, const char* key, std::string fallback) {
  if (record.is_object()) {
    auto it = record.find(key);
    if (it != record.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

}  // namespace

Result<records::TrashedPathResult> trash_library_project(const records::TrashProjectRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  std::string kind;
  std::string_view title_file, untitled;
  if (holds_regular_file(root, project::kBookFileName)) {
    kind = "book", title_file = project::kBookFileName, untitled = "Untitled Book";
  } else if (holds_regular_file(root, project::kSeriesFileName)) {
    kind = "series", title_file = project::kSeriesFileName, untitled = "Untitled Series";
  } else {
    return err("Not a Vozododer book or series project: " + project::path_text(root));
  }

  VOZ_TRY(wastebasket, wastebasket_folder());
  VOZ_CHECK(project::create_dir_all(wastebasket));
  const std::string folder_name = root.filename().native();
  if (folder_name.empty() || !txt::is_valid_utf8(folder_name)) return err("Could not determine project folder name.");
  if (project::resolves_inside(root, wastebasket))
    return err("The wastebasket lies inside this folder, so it cannot be moved there.");
  // The project's writers finish before it moves, and none starts until it has moved.
  VOZ_TRY(lock, project::lock_project(root));
  VOZ_TRY(title, project::markdown_title_for(root, title_file, untitled));

  // The record goes into the project first and travels with it in the one rename, so an entry
  // is never without its record; when the rename fails the record is taken out again.
  json::Value record = json::Value::object();
  record["app"] = "vozododer";
  record["kind"] = kind;
  record["originalPath"] = project::path_text(root);
  record["title"] = title;
  const std::string seconds = std::to_string(core::unix_seconds());
  record["trashedAt"] = "unix:" + seconds;
  VOZ_TRY(meta, project::ensure_vozododer_metadata_dir(root));
  const fs::path record_file = meta / std::string(kRecordName);
  const bool had_record = exists_here(record_file);
  std::optional<std::string> old_record;
  if (had_record) {
    auto old = core::read_file(record_file);
    if (!old) return err(old.error());
    old_record = std::move(old).value();
  }
  VOZ_CHECK(core::write_file_atomic(record_file, json::to_compact(record) + "\n"));

  const std::string entry_name = folder_name + "-deleted-" + seconds;
  auto moved = rename_to_free_name(root, wastebasket, entry_name);
  if (!moved) {
    if (old_record)
      (void)core::write_file_atomic(record_file, *old_record);
    else {
      std::error_code ec;
      fs::remove(record_file, ec);
    }
    return err(moved.error());
  }
  return records::TrashedPathResult{project::path_text(*moved)};
}

Result<std::vector<records::TrashedProject>> list_trashed_projects() {
  std::vector<records::TrashedProject> out;
  auto folder = wastebasket_folder();
  if (!folder) {
    if (folder.error() == kLinkedWastebasketText) return out;
    return err(folder.error());
  }
  if (!is_real_folder(*folder)) return out;
  VOZ_TRY(entries, wastebasket_entries(*folder, true));
  std::error_code ec;
  for (const fs::path& entry : entries) {
    json::Value record = nullptr;
    const fs::path record_file = entry / project::kMetadataDirName / std::string(kRecordName);
    if (!fs::is_symlink(fs::symlink_status(record_file, ec))) {
      if (auto text = core::read_file(record_file)) {
        auto parsed = json::parse(*text);
        if (parsed) record = std::move(parsed).value();
      }
    }
    const std::string name = entry.filename().native();
    records::TrashedProject p;
    p.title = text_or(record, "title", txt::is_valid_utf8(name) ? name : std::string("Untitled"));
    p.kind = text_or(record, "kind", "project");
    p.path = project::path_text(entry);
    p.originalPath = text_or(record, "originalPath", "");
    p.trashedAt = text_or(record, "trashedAt", "");
    out.push_back(std::move(p));
  }
  // Newest first; entries without a time last, in folder order.
  std::stable_sort(out.begin(), out.end(), [](const records::TrashedProject& a, const records::TrashedProject& b) {
    if (a.trashedAt.empty() != b.trashedAt.empty()) return b.trashedAt.empty();
    return a.trashedAt > b.trashedAt;
  });
  return out;
}

Result<records::EmptyWastebasketResult> empty_wastebasket() {
  records::EmptyWastebasketResult result;
  auto folder = wastebasket_folder();
  if (!folder) {
    if (folder.error() == kLinkedWastebasketText) return result;
    return err(folder.error());
  }
  if (!is_real_folder(*folder)) return result;
  VOZ_TRY(entries, wastebasket_entries(*folder, false));
  std::error_code ec;
  for (const fs::path& entry : entries) {
    // A process still writing into a trashed project finishes first.
    core::FileLock lock;
    if (fs::is_directory(fs::symlink_status(entry, ec))) {
      VOZ_TRY(held, project::lock_project(entry));
      lock = std::move(held);
    }
    // remove_all deletes a link itself, never what it points to, at any depth.
    fs::remove_all(entry, ec);
    if (ec) return err(core::os_error_text(ec));
    ++result.removedCount;
  }
  return result;
}

}  // namespace voz::library
