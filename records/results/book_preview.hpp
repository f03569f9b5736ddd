// Results of the book layout, preview and PDF commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/record.hpp"

namespace voz::records {

// Reports the layout settings, the compiled Typst source, the generated PDF and its exported copy,
// each as a separate record that carries the paths involved.
struct BookLayoutSettingsResult {
  json::Value settings;
  std::string settingsPath;
};
VOZ_RECORD(BookLayoutSettingsResult, VOZ_REQ(settings), VOZ_REQ(settingsPath))

struct CompileBookPreviewResult {
  std::string typstPath;
  std::uint64_t manuscriptCount = 0;
  std::string title;
};
VOZ_RECORD(CompileBookPreviewResult, VOZ_REQ(typstPath), VOZ_REQ(manuscriptCount), VOZ_REQ(title))

struct GenerateBookPreviewPdfResult {
  std::string typstPath;
  std::string pdfPath;
  // The suffix keeps this member and the next clear of the stdout and stderr macros of <cstdio>;
  // the registration therefore spells out their JSON keys by hand.
  std::string stdout_text;
  std::string stderr_text;
  // Empty means no exit code is given, which is different from 0, so test for presence first.
  std::optional<std::int32_t> exitCode;
  std::uint64_t manuscriptCount = 0;
  std::string title;
  std::string message;
};
VOZ_RECORD(GenerateBookPreviewPdfResult, VOZ_REQ(typstPath), VOZ_REQ(pdfPath),
           ::voz::rec::req("stdout", &GenerateBookPreviewPdfResult::stdout_text),
           ::voz::rec::req("stderr", &GenerateBookPreviewPdfResult::stderr_text), VOZ_OPT(exitCode),
           VOZ_REQ(manuscriptCount), VOZ_REQ(title), VOZ_REQ(message))

struct ExportBookPreviewPdfResult {
  std::string pdfPath;
};
VOZ_RECORD(ExportBookPreviewPdfResult, VOZ_REQ(pdfPath))

}  // namespace voz::records
