// Requests of the project asset commands: image imports, deletion and the copies out to the
// Desktop and Downloads folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/record.hpp"

namespace voz::records {

// `request` of import_character_asset.
struct ImportCharacterAssetRequest {
  std::string projectPath;
  std::string characterPath;
  std::string sourcePath;
};
VOZ_RECORD(ImportCharacterAssetRequest, VOZ_REQ(projectPath), VOZ_REQ(characterPath), VOZ_REQ(sourcePath))

// `request` of import_codex_asset.
struct ImportCodexAssetRequest {
  std::string projectPath;
  std::string entryType;
  std::optional<std::string> entryPath;
  std::optional<std::string> entryName;
  std::string sourcePath;
};
VOZ_RECORD(ImportCodexAssetRequest, VOZ_REQ(projectPath), VOZ_REQ(entryType), VOZ_OPT(entryPath), VOZ_OPT(entryName),
           VOZ_REQ(sourcePath))

// `request` of import_book_cover_asset.
struct ImportBookCoverAssetRequest {
  std::string projectPath;
  std::string bookPath;
  std::uint64_t coverIndex = 0;
  std::string coverPart;
  std::string sourcePath;
};
VOZ_RECORD(ImportBookCoverAssetRequest, VOZ_REQ(projectPath), VOZ_REQ(bookPath), VOZ_REQ(coverIndex).as_usize(),
           VOZ_REQ(coverPart), VOZ_REQ(sourcePath))

// `request` of delete_project_asset.
struct DeleteProjectAssetRequest {
  std::string projectPath;
  std::string assetRef;
};
VOZ_RECORD(DeleteProjectAssetRequest, VOZ_REQ(projectPath), VOZ_REQ(assetRef))

// `request` of export_project_asset_to_desktop.
struct ExportProjectAssetToDesktopRequest {
  std::string projectPath;
  std::string assetRef;
};
VOZ_RECORD(ExportProjectAssetToDesktopRequest, VOZ_REQ(projectPath), VOZ_REQ(assetRef))

// `request` of export_project_file_to_downloads.
struct ExportProjectFileToDownloadsRequest {
  std::string projectPath;
  std::string relativePath;
};
VOZ_RECORD(ExportProjectFileToDownloadsRequest, VOZ_REQ(projectPath), VOZ_REQ(relativePath))

}  // namespace voz::records
