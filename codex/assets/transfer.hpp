// Images copied into the project for characters, codex entries and book covers; a project
// image deleted with its prompt sidecar; a project image or file copied out to the user's
// Desktop or Downloads folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/command_table.hpp"
#include "records/record.hpp"
#include "records/requests/assets.hpp"
#include "records/result.hpp"
#include "records/results/assets.hpp"

namespace voz::codex {

Result<records::ImportedAssetResult> import_character_asset(const records::ImportCharacterAssetRequest& request);
Result<records::ImportedAssetResult> import_codex_asset(const records::ImportCodexAssetRequest& request);
Result<records::ImportedAssetResult> import_book_cover_asset(const records::ImportBookCoverAssetRequest& request);
Result<rec::Null> delete_project_asset(const records::DeleteProjectAssetRequest& request);
Result<records::ExportProjectAssetToDesktopResult> export_project_asset_to_desktop(
    const records::ExportProjectAssetToDesktopRequest& request);
Result<records::ExportProjectFileToDownloadsResult> export_project_file_to_downloads(
    const records::ExportProjectFileToDownloadsRequest& request);

// The user's Desktop and Downloads folders: the XDG user folder when user-dirs.dirs names one
// other than the home folder and it exists, else ~/Desktop and ~/Downloads when they exist, else
// the home folder itself (a copy never fails for want of the folder, and none is made); none
// without a home folder.
std::optional<std::filesystem::path> user_desktop_dir();
std::optional<std::filesystem::path> user_downloads_dir();

// True for the files that make up the book itself, which are never deleted as assets:
// book.md, series.md and the manifest at the top, and everything below .vozododer/ and .git/.
// `relative` is below the project folder.
bool is_book_structure_path(const std::filesystem::path& relative);

}  // namespace voz::codex
