#include "library/trash.hpp"

#include <sys/stat.h>

#include <optional>
#include <system_error>
#include <vector>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "core/renames.hpp"
#include "library/project_files.hpp"
#include "project/manuscript/create.hpp"
#include "project/manuscript/sequence.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "project/lock.hpp"
#include "project/paths.hpp"
#include "records/json.hpp"
#include "records/record.hpp"

namespace voz::library {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTrashRecord = "trash.json";

// One file or folder a request names: where it is, and its path inside the project in lexical
// normal form (what it keeps inside a trash entry).
struct ProjectItem {
  fs::path path;      // the folder holding it (held inside the project) joined with its name
  fs::path relative;  // e.g. "notes/idea.md"
};

// The item a project-relative path names. The folder holding it must lie inside the project
// with every link resolved; the last name is not followed, so a link is moved as the link
// itself and never drags along what it points to.
Result<ProjectItem> project_item(const fs::path& root, std::string_view relative_path, std::string_view label) {
  VOZ_CHECK(project::safe_relative_path(relative_path, label));
  fs::path rel = fs::path(project::relative_path_text(relative_path)).lexically_normal();
  if (!rel.has_filename()) rel = rel.parent_path();
  if (rel.empty() || rel == ".") return err(std::string(label) + " must name a file or folder inside the project.");
  fs::path folder = root;
  if (rel.has_parent_path()) {
    VOZ_TRY(held, project::project_file_path(root, rel.parent_path().native(), label));
    folder = std::move(held);
  }
  return ProjectItem{folder / rel.filename(), rel};
}

// A metadata folder of the project that must be a real folder inside it (not a link away).
Status check_metadata_folder(const fs::path& root, const fs::path& folder) {
  if (!project::resolves_inside(root, folder))
    return err(project::path_text(folder.lexically_relative(root)) + " must stay inside the project.");
  return ok_status();
}

json::Value trash_record(const std::string& deleted_at, const std::vector<records::ProjectTrashFile>& files,
                         const std::string& trash_id) {
  json::Value record = json::Value::object();
  record["deletedAt"] = deleted_at;
  record["files"] = rec::to_value(files);
  record["trashId"] = trash_id;
  return record;
}

Status write_trash_record(const fs::path& entry, const json::Value& record) {
  return core::write_file_atomic(entry / std::string(kTrashRecord), json::to_pretty(record) + "\n");
}

// Nothing but folders and the record left in an entry.
bool holds_only_record(const fs::path& entry) {
  std::error_code ec;
  fs::recursive_directory_iterator it(entry, fs::directory_options::none, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    std::error_code type_ec;
    const auto st = it->symlink_status(type_ec);
    if (type_ec) return false;
    if (fs::is_directory(st)) continue;
    if (it.depth() == 0 && it->path().filename() == kTrashRecord) continue;
    return false;
  }
  return !ec;
}

bool is_hex_lower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool is_trash_id(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? id[i] != '-' : !is_hex_lower(id[i])) return false;
  }
  return true;
}

Result<records::MoveToProjectTrashResult> move_to_project_trash(const records::MoveToProjectTrashRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  VOZ_TRY(lock, project::lock_project(root));
  VOZ_CHECK(project::ensure_project_metadata_folders(root));
  const fs::path trash = root / project::kTrashDir;
  VOZ_CHECK(check_metadata_folder(root, trash));

  // Every path is checked before anything moves, so a refused path leaves the project as it was.
  struct Planned {
    std::string original;
    ProjectItem item;
  };
  std::vector<Planned> plan;
  for (const auto& p : request.files) {
    VOZ_TRY(item, project_item(root, p, "Trash file path"));
    plan.push_back({project::relative_path_text(p), std::move(item)});
  }

  records::MoveToProjectTrashResult result;
  result.trashId = project::new_uuid_v4();
  const fs::path entry = trash / result.trashId;
  if (::mkdir(entry.c_str(), 0777) != 0) return err(core::os_error_text(errno));
  const std::string deleted_at = core::created_at_iso_like();

  // The record is written before the first move and completed after the last one, so an
  // entry interrupted part-way still tells where each of its files came from.
  std::vector<records::ProjectTrashFile> planned;
  for (const auto& p : plan)
    if (exists_here(p.item.path)) planned.push_back({p.original, project::path_text(entry / p.item.relative)});
  VOZ_CHECK(write_trash_record(entry, trash_record(deleted_at, planned, result.trashId)));

  for (const auto& p : plan) {
    if (!exists_here(p.item.path)) continue;  // nothing there (or already moved with its folder)
    const fs::path target = entry / p.item.relative;
    Status moved = project::create_dir_all(target.parent_path());
    if (moved) moved = core::rename_no_replace(p.item.path, target);
    if (!moved) {
      (void)write_trash_record(entry, trash_record(deleted_at, result.trashedFiles, result.trashId));
      return err(moved.error());
    }
    result.trashedFiles.push_back({p.original, project::path_text(target)});
  }
  VOZ_CHECK(write_trash_record(entry, trash_record(deleted_at, result.trashedFiles, result.trashId)));
  return result;
}

Result<records::MoveToProjectTrashResult> restore_project_trash(const records::RestoreProjectTrashRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  if (!is_trash_id(request.trashId)) return err("Not an in-project trash id: " + request.trashId);
  VOZ_TRY(lock, project::lock_project(root));
  const fs::path entry = root / project::kTrashDir / request.trashId;
  VOZ_CHECK(check_metadata_folder(root, root / project::kTrashDir));
  if (exists_here(entry) && !is_real_folder(entry))
    return err("The trash entry " + request.trashId + " is not a folder.");
  VOZ_TRY(text, core::read_file(entry / std::string(kTrashRecord)));
  VOZ_TRY(record, json::parse(text));

  struct Listed {
    std::string original;
    ProjectItem destination;
  };
  std::vector<Listed> listed;
  bool leftovers = false;
  const json::Value* files = nullptr;
  if (record.is_object())
    if (auto it = record.find("files"); it != record.end() && it->is_array()) files = &*it;
  if (files) {
    for (const auto& element : *files) {
      const json::Value* original = nullptr;
      if (element.is_object())
        if (auto it = element.find("originalPath"); it != element.end() && it->is_string()) original = &*it;
      if (!original) {
        leftovers = true;
        continue;
      }
      const std::string path = original->get<std::string>();
      VOZ_TRY(destination, project_item(root, path, "Restore file path"));
      listed.push_back({project::relative_path_text(path), std::move(destination)});
    }
  }

  records::MoveToProjectTrashResult result;
  result.trashId = request.trashId;
  for (const auto& l : listed) {
    const fs::path source = entry / l.destination.relative;
    // Gone from the entry: restored by an earlier attempt, or never moved by an interrupted one.
    if (!exists_here(source)) continue;
    const fs::path folder = l.destination.path.parent_path();
    VOZ_CHECK(project::create_dir_all(folder));
    const std::string name = l.destination.relative.filename().native();
    VOZ_TRY(at, rename_to_free_name(source, folder, name.empty() ? std::string("restored") : name));
    result.trashedFiles.push_back({l.original, project::path_text(at)});
  }
  // An entry that still holds files the record does not lead back to is kept.
  if (!leftovers && holds_only_record(entry)) {
    std::error_code ec;
    fs::remove_all(entry, ec);
  }
  return result;
}

Result<records::TrashManuscriptEntryResult> trash_manuscript_entry(
    const records::TrashManuscriptEntryRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  VOZ_TRY(lock, project::lock_project(root));
  VOZ_TRY(item, project_item(root, request.relativePath, "Item path"));
  struct stat st {};
  if (::lstat(item.path.c_str(), &st) != 0) return err("Item does not exist: " + project::path_text(item.path));
  const bool folder = S_ISDIR(st.st_mode);
  const bool act = S_ISREG(st.st_mode) && project::is_act_path(item.relative.generic_string());

  const fs::path items = root / project::kMetadataDirName / "wastebasket" / "items";
  VOZ_CHECK(project::create_dir_all(items));
  VOZ_CHECK(check_metadata_folder(root, items));
  const std::string item_name = item.relative.filename().native();
  const std::string seconds = std::to_string(core::unix_seconds());
  VOZ_TRY(entry, create_free_folder(items, item_name + "-deleted-" + seconds));
  const fs::path trashed_item = entry / item_name;

  // The record first, then the move: an entry never holds an item without saying where from.
  json::Value record = json::Value::object();
  record["app"] = "vozododer";
  record["itemName"] = project::path_text(item_name);
  record["itemType"] = folder ? "directory" : "file";
  record["kind"] = folder ? "directory_entry" : "file_entry";
  record["originalPath"] = project::path_text(item.path);
  record["relativePath"] = request.relativePath;
  record["title"] = project::title_from_path_segment(project::path_text(item_name));
  record["trashedAt"] = "unix:" + seconds;
  record["trashedItemPath"] = project::path_text(trashed_item);
  Status written = project::create_dir_all(entry / project::kMetadataDirName);
  if (written)
    written =
        core::write_file_atomic(entry / project::kMetadataDirName / "trashed.json", json::to_compact(record) + "\n");
  if (written) written = core::rename_no_replace(item.path, trashed_item);
  if (!written) {
    std::error_code ec;
    fs::remove_all(entry, ec);  // only the record we just made is in it
    return err(written.error());
  }

  if (act) {
    const fs::path companion = project::manuscript_companion_folder_path(root, item.relative.generic_string());
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(companion, ec)))
      VOZ_CHECK(core::rename_no_replace(companion, entry / companion.filename()));
  }

  records::TrashManuscriptEntryResult result;
  result.trashedPath = project::path_text(entry);
  VOZ_TRY(normalization, project::normalize_manuscript_sequence_for_project(root));
  result.normalization = std::move(normalization);
  return result;
}

}  // namespace voz::library
