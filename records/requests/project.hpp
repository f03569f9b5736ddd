// Requests of the document commands.
#pragma once

#include <string>

#include "records/record.hpp"

namespace voz::records {

// `request` of save_markdown_document.
struct SaveMarkdownDocumentRequest {
  std::string projectPath;
  std::string relativePath;
  std::string markdown;
};
VOZ_RECORD(SaveMarkdownDocumentRequest, VOZ_REQ(projectPath), VOZ_REQ(relativePath), VOZ_REQ(markdown))

}  // namespace voz::records

namespace voz::records {

// Defaults of the book-creation request's pointOfView and audienceSexGender.
inline std::string default_point_of_view() { return "third_person"; }
inline std::string default_audience_sex_gender() { return "any"; }

}  // namespace voz::records
