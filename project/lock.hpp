// The project write lock: one writing command at a time per project, across the threads of
// one process and across processes (two windows, the command runner, a background job).
//
// Every command that changes files of a project takes the lock right after it has normalised
// the project folder and before it reads anything it will decide its writes on; it holds it
// until its last write is done:
//
//   VOZ_TRY(root, normalize_project_path(request.projectPath));
//   VOZ_TRY(lock, lock_project(root));
//   ... read, decide, write ...
//   return answer;  // the lock goes with `lock`
//
// - The lock is an exclusive advisory flock on `.vozododer/project.lock` inside the project
//   (created when missing; a metadata folder that leads out of the project is not used). Where
//   no lock file can be made (a read-only folder), the project folder itself is locked.
// - It is re-entrant on one thread: a command may call helpers that lock the same project
//   again. It belongs to the thread that took it: do not wait, while holding it, for other
//   threads that take it.
// - Another holder makes the call wait, up to a minute; then it fails with
//   core::kLockBusyText and nothing has been changed.
// - Readers do not lock. Commands that change files re-read each file right before they
//   rewrite it and change only what they own, so edits made meanwhile by programs that do not
//   take the lock are kept too.
// - Lock the folder the command writes into: for documents saved into the book root found above
//   the project folder, lock that book root.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "core/file_lock.hpp"
#include "records/result.hpp"

namespace voz::project {

inline constexpr std::string_view kProjectLockFile = ".vozododer/project.lock";

// Takes the write lock of the (canonical) project folder.
Result<core::FileLock> lock_project(const std::filesystem::path& project_root,
                                    std::chrono::milliseconds timeout = core::kDefaultLockTimeout);

}  // namespace voz::project
