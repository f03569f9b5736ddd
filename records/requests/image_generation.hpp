// Requests of the AI image features: a free image from a prompt, and the window cut out of a
// generated image before it is saved (shared with the transport).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// `outputCrop` of generate_openai_image: width × height pixels, centred vertically; `anchor`
// "left" or "right" (trimmed, case-sensitive) places it at that edge, anything else centres it.
struct GenerateOpenAIImageCropRequest {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> anchor;
};
VOZ_RECORD(GenerateOpenAIImageCropRequest, VOZ_REQ(width), VOZ_REQ(height), VOZ_OPT(anchor))

// `request` of generate_openai_image: one image from a prompt, optionally with reference images
// of the project and a crop of the result. `model` names the image model.
struct GenerateOpenAIImageRequest {
  std::string projectPath;
  std::string prompt;
  std::optional<std::string> purpose;
  std::string model;
  std::optional<std::string> size;
  std::optional<std::string> quality;
  std::optional<std::string> imageLookId;
  std::optional<std::string> imageLookLabel;
  std::optional<std::vector<std::string>> referenceImageRefs;
  std::optional<GenerateOpenAIImageCropRequest> outputCrop;
  std::optional<std::string> sourceDocumentId;
  std::optional<std::string> sourceSelectionHash;
  std::optional<std::vector<std::string>> codexEntryIds;
  std::optional<std::string> aiGatewayUrl;
  std::optional<std::string> aiAccessToken;
};
VOZ_RECORD(GenerateOpenAIImageRequest, VOZ_REQ(projectPath), VOZ_REQ(prompt), VOZ_OPT(purpose), VOZ_REQ(model),
           VOZ_OPT(size), VOZ_OPT(quality), VOZ_OPT(imageLookId), VOZ_OPT(imageLookLabel), VOZ_OPT(referenceImageRefs),
           VOZ_OPT(outputCrop), VOZ_OPT(sourceDocumentId), VOZ_OPT(sourceSelectionHash), VOZ_OPT(codexEntryIds),
           VOZ_OPT(aiGatewayUrl), VOZ_OPT(aiAccessToken))

}  // namespace voz::records
