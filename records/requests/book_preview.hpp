// Requests of the book layout, preview and PDF commands.
#pragma once

#include <optional>
#include <string>

#include "records/record.hpp"

namespace voz::records {

// Carries the layout settings as untyped JSON, as the compile and PDF requests below do, so this
// layer does not check their shape.
struct SaveBookLayoutSettingsRequest {
  std::string projectPath;
  json::Value settings;
};
VOZ_RECORD(SaveBookLayoutSettingsRequest, VOZ_REQ(projectPath), VOZ_REQ(settings))

struct CompileBookPreviewRequest {
  std::string projectPath;
  json::Value settings;
};
VOZ_RECORD(CompileBookPreviewRequest, VOZ_REQ(projectPath), VOZ_REQ(settings))

struct GenerateBookPreviewPdfRequest {
  std::string projectPath;
  json::Value settings;
  // The false default is stated twice: here for requests built in code, and in VOZ_DEF for the
  // record definition. Change both together.
  bool exportPdf = false;
};
VOZ_RECORD(GenerateBookPreviewPdfRequest, VOZ_REQ(projectPath), VOZ_REQ(settings), VOZ_DEF(exportPdf, false))

struct ExportBookPreviewPdfRequest {
  std::string projectPath;
  // Nullopt means no path was given, which is distinct from a present but empty string.
  std::optional<std::string> outputPath;
};
VOZ_RECORD(ExportBookPreviewPdfRequest, VOZ_REQ(projectPath), VOZ_OPT(outputPath))

struct ReadPdfFileRequest {
  std::string path;
};
VOZ_RECORD(ReadPdfFileRequest, VOZ_REQ(path))

}  // namespace voz::records
