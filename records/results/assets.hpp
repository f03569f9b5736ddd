// Answers of the project asset commands, and what an image's prompt sidecar tells about it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// The copy an import made inside the project.
struct ImportedAssetResult {
  std::string relativePath;  // below the project, "/" separators
  std::string resolvedPath;  // absolute
};
VOZ_RECORD(ImportedAssetResult, VOZ_REQ(relativePath), VOZ_REQ(resolvedPath))

struct ExportProjectAssetToDesktopResult {
  std::string desktopPath;
};
VOZ_RECORD(ExportProjectAssetToDesktopResult, VOZ_REQ(desktopPath))

struct ExportProjectFileToDownloadsResult {
  std::string downloadsPath;
};
VOZ_RECORD(ExportProjectFileToDownloadsResult, VOZ_REQ(downloadsPath))

// What the sidecar of a generated image records; every field empty when there is none.
struct GeneratedImageMetadata {
  std::vector<std::string> referenceImageRefs;
  std::optional<std::string> prompt;
  std::optional<std::string> imageLookId;
  std::optional<std::string> imageLookLabel;
  std::optional<std::string> size;
  std::optional<std::string> quality;
  std::optional<std::string> generationMode;
  bool operator==(const GeneratedImageMetadata&) const = default;
};
VOZ_RECORD(GeneratedImageMetadata, VOZ_REQ(referenceImageRefs), VOZ_OPT(prompt), VOZ_OPT(imageLookId),
           VOZ_OPT(imageLookLabel), VOZ_OPT(size), VOZ_OPT(quality), VOZ_OPT(generationMode))

// An image reference of a document, resolved to a file of the project.
struct ResolvedAsset {
  std::string assetRef;                     // the cleaned reference
  std::optional<std::string> resolvedPath;  // canonical path; none when empty, remote or not found
  std::optional<std::string> prompt;
  std::optional<std::string> imageLookId;
  std::optional<std::string> imageLookLabel;
  std::optional<std::string> size;
  std::optional<std::string> quality;
  std::optional<std::string> generationMode;
  std::vector<std::string> referenceImageRefs;
};
VOZ_RECORD(ResolvedAsset, VOZ_REQ(assetRef), VOZ_OPT(resolvedPath), VOZ_OPT(prompt), VOZ_OPT(imageLookId),
           VOZ_OPT(imageLookLabel), VOZ_OPT(size), VOZ_OPT(quality), VOZ_OPT(generationMode),
           VOZ_REQ(referenceImageRefs))

}  // namespace voz::records
