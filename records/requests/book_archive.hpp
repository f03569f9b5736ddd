// Requests of the book archive commands: export (optionally sealed with a passphrase),
// preview and import.
#pragma once

#include <optional>
#include <string>

#include "records/record.hpp"

namespace voz::records {

// `encryption` of export_book_archive: the passphrase the archive's key is derived from.
struct ExportBookArchiveEncryptionRequest {
  std::string passphrase;
};
VOZ_RECORD(ExportBookArchiveEncryptionRequest, VOZ_REQ(passphrase))

// `request` of export_book_archive.
struct ExportBookArchiveRequest {
  std::string projectPath;
  std::string destinationPath;
  std::optional<std::string> operationId;
  std::optional<ExportBookArchiveEncryptionRequest> encryption;
};
VOZ_RECORD(ExportBookArchiveRequest, VOZ_REQ(projectPath), VOZ_REQ(destinationPath), VOZ_OPT(operationId),
           VOZ_OPT(encryption))

// `request` of preview_book_archive_import.
struct PreviewBookArchiveImportRequest {
  std::string archivePath;
  std::optional<std::string> destinationParentPath;
  std::optional<std::string> passphrase;
};
VOZ_RECORD(PreviewBookArchiveImportRequest, VOZ_REQ(archivePath), VOZ_OPT(destinationParentPath), VOZ_OPT(passphrase))

// `request` of import_book_archive. `importMode` is "createCopy" (the default) or "overwrite".
struct ImportBookArchiveRequest {
  std::string archivePath;
  std::optional<std::string> destinationParentPath;
  std::optional<std::string> passphrase;
  std::optional<std::string> operationId;
  std::optional<std::string> importMode;
};
VOZ_RECORD(ImportBookArchiveRequest, VOZ_REQ(archivePath), VOZ_OPT(destinationParentPath), VOZ_OPT(passphrase),
           VOZ_OPT(operationId), VOZ_OPT(importMode))

}  // namespace voz::records
