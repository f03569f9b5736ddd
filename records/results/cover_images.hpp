// Answers of the cover and image generation commands, and the cover records that the model
// itself answers with as JSON (read leniently by key, every key defaulted, null refused).
#pragma once

#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// generate_openai_image: where the image was saved. `model` is the image model.
struct GenerateOpenAIImageResult {
  std::string provider;
  std::string model;
  std::string relativePath;
  std::string resolvedPath;
  std::string prompt;
  std::string promptSummary;
  std::string provenanceId;
};
VOZ_RECORD(GenerateOpenAIImageResult, VOZ_REQ(provider), VOZ_REQ(model), VOZ_REQ(relativePath), VOZ_REQ(resolvedPath),
           VOZ_REQ(prompt), VOZ_REQ(promptSummary), VOZ_REQ(provenanceId))

// generate_book_cover_image and generate_book_cover_desk_mockup_image. `model` is the text
// model that ran the request.
struct GenerateBookCoverImageResult {
  std::string provider;
  std::string model;
  std::string imageModel;
  std::string relativePath;
  std::string resolvedPath;
  std::string prompt;
  std::string promptSummary;
  std::string provenanceId;
  std::string size;
  std::string quality;
  std::string apiPath;
};
VOZ_RECORD(GenerateBookCoverImageResult, VOZ_REQ(provider), VOZ_REQ(model), VOZ_REQ(imageModel),
           VOZ_REQ(relativePath), VOZ_REQ(resolvedPath), VOZ_REQ(prompt), VOZ_REQ(promptSummary),
           VOZ_REQ(provenanceId), VOZ_REQ(size), VOZ_REQ(quality), VOZ_REQ(apiPath))

}  // namespace voz::records
