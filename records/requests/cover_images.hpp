// Requests of the AI features that generate a flat wraparound book cover and a desk mock-up
// of it. Cover dimensions travel as texts; the handlers parse them.
#pragma once

#include <optional>
#include <string>

#include "records/record.hpp"

namespace voz::records {

// `request` of generate_book_cover_image.
struct GenerateBookCoverImageRequest {
  std::string projectPath;
  std::string bookPath;
  std::string bookTitle;
  std::string authorName;
  std::string finalPrompt;
  std::string trimWidthIn;
  std::string trimHeightIn;
  std::string spineWidthIn;
  std::string fullCoverWidthIn;
  std::string fullCoverHeightIn;
  std::string aspectRatioDecimal;
  std::optional<std::string> model;
  std::optional<std::string> aiGatewayUrl;
  std::optional<std::string> aiAccessToken;
};
VOZ_RECORD(GenerateBookCoverImageRequest, VOZ_REQ(projectPath), VOZ_REQ(bookPath), VOZ_REQ(bookTitle),
           VOZ_REQ(authorName), VOZ_REQ(finalPrompt), VOZ_REQ(trimWidthIn), VOZ_REQ(trimHeightIn),
           VOZ_REQ(spineWidthIn), VOZ_REQ(fullCoverWidthIn), VOZ_REQ(fullCoverHeightIn), VOZ_REQ(aspectRatioDecimal),
           VOZ_OPT(model), VOZ_OPT(aiGatewayUrl), VOZ_OPT(aiAccessToken))

// `request` of generate_book_cover_desk_mockup_image: the cover request with the reference to
// the flat wraparound cover after the prompt.
struct GenerateBookCoverDeskMockupImageRequest {
  std::string projectPath;
  std::string bookPath;
  std::string bookTitle;
  std::string authorName;
  std::string finalPrompt;
  std::string referenceCoverPath;
  std::string trimWidthIn;
  std::string trimHeightIn;
  std::string spineWidthIn;
  std::string fullCoverWidthIn;
  std::string fullCoverHeightIn;
  std::string aspectRatioDecimal;
  std::optional<std::string> model;
  std::optional<std::string> aiGatewayUrl;
  std::optional<std::string> aiAccessToken;
};
VOZ_RECORD(GenerateBookCoverDeskMockupImageRequest, VOZ_REQ(projectPath), VOZ_REQ(bookPath), VOZ_REQ(bookTitle),
           VOZ_REQ(authorName), VOZ_REQ(finalPrompt), VOZ_REQ(referenceCoverPath), VOZ_REQ(trimWidthIn),
           VOZ_REQ(trimHeightIn), VOZ_REQ(spineWidthIn), VOZ_REQ(fullCoverWidthIn), VOZ_REQ(fullCoverHeightIn),
           VOZ_REQ(aspectRatioDecimal), VOZ_OPT(model), VOZ_OPT(aiGatewayUrl), VOZ_OPT(aiAccessToken))

}  // namespace voz::records
