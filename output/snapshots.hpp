// The book's snapshot history: changed files, staging, commits, the history walk, and the
// commands that switch the history on, take, restore and remove snapshots. Built on the
// repository set-up of snapshot_repo.hpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_table.hpp"
#include "output/snapshot_repo.hpp"
#include "records/requests/book_snapshots.hpp"
#include "records/results/book_snapshots.hpp"

namespace voz::output {

// Changes of the index and the working folder against HEAD (untracked files one by one,
// renames detected, excluded paths left out), sorted by path. Failure: "Could not read
// snapshot status: " and the libgit2 text.
Result<std::vector<records::BookSnapshotChangedFile>> book_snapshot_changes(git_repository* repo);
// HEAD's commit id (40 lower-case hex digits); none before the first commit.
std::optional<std::string> current_book_snapshot_id(git_repository* repo);
// Adds every path but the excluded ones to the index and writes it.
Status stage_book_snapshot_changes(git_repository* repo);
// Commits the index on HEAD's branch with the message as given; answers the new id.
Result<std::string> create_book_snapshot_commit(git_repository* repo, const std::string& message);
// At most 30 commits behind HEAD, newest first.
Result<std::vector<records::BookSnapshot>> book_snapshot_history(git_repository* repo);

Result<records::BookVersionControlStatus> book_version_control_status_for_path(const fs::path& book_folder);

Result<records::BookVersionControlStatus> get_book_version_control_status(
    const records::BookVersionControlRequest& request);
Result<records::BookVersionControlStatus> enable_book_version_control(
    const records::BookVersionControlRequest& request);
Result<records::BookVersionControlStatus> create_book_snapshot(const records::CreateBookSnapshotRequest& request);
Result<records::BookVersionControlStatus> restore_book_snapshot(const records::RestoreBookSnapshotRequest& request);
Result<records::BookVersionControlStatus> remove_book_version_control(
    const records::BookVersionControlRequest& request);

// The text the snapshot-message feature sends to the model: the changed files and the diff
// statistics against the latest snapshot.
Result<std::string> book_snapshot_change_summary(const fs::path& book_folder);
// The model's answer cut down to one snapshot message line of at most 120 characters.
std::string clean_snapshot_message(std::string_view answer);

}  // namespace voz::output
