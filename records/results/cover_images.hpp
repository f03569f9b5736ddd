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
VOZ_RECORD(GenerateBookCoverImageResult, VOZ_REQ(provider), VOZ_REQ(model), VOZ_REQ(imageModel), VOZ_REQ(relativePath),
           VOZ_REQ(resolvedPath), VOZ_REQ(prompt), VOZ_REQ(promptSummary), VOZ_REQ(provenanceId), VOZ_REQ(size),
           VOZ_REQ(quality), VOZ_REQ(apiPath))

// One front-cover concept, as the model proposes it and as the command answers it.
struct BookCoverConceptCandidate {
  std::string id;
  std::string title;
  std::string visualPremise;
  std::string tone;
  std::string palette;
  std::string keyImagery;
  std::string spoilerRisk;
  std::string frontPrompt;
  std::string backPrompt;
  std::string spinePrompt;
};
VOZ_RECORD(BookCoverConceptCandidate, VOZ_DEF(id, std::string()), VOZ_DEF(title, std::string()),
           VOZ_DEF(visualPremise, std::string()), VOZ_DEF(tone, std::string()), VOZ_DEF(palette, std::string()),
           VOZ_DEF(keyImagery, std::string()), VOZ_DEF(spoilerRisk, std::string()), VOZ_DEF(frontPrompt, std::string()),
           VOZ_DEF(backPrompt, std::string()), VOZ_DEF(spinePrompt, std::string()))

// generate_book_cover_concepts, and the shape the model is asked to answer in.
struct GenerateBookCoverConceptsResult {
  std::string brief;
  std::string contextSummary;
  std::vector<BookCoverConceptCandidate> concepts;
};
VOZ_RECORD(GenerateBookCoverConceptsResult, VOZ_DEF(brief, std::string()), VOZ_DEF(contextSummary, std::string()),
           VOZ_DEF(concepts, std::vector<BookCoverConceptCandidate>()))

// generate_book_cover_image_prompt: the cleaned description of one cover part.
struct GenerateBookCoverImagePromptResult {
  std::string prompt;
  std::string contextSummary;
};
VOZ_RECORD(GenerateBookCoverImagePromptResult, VOZ_REQ(prompt), VOZ_REQ(contextSummary))

// generate_book_cover_style_defaults: snake_case keys both in the model's answer and in the
// command's answer.
struct GenerateBookCoverStyleDefaultsResult {
  std::string art_style;
  std::string rendering_style;
  std::string color_palette;
  std::string lighting_description;
  std::string mood_description;
  std::string genre_visual_language;
};
VOZ_RECORD(GenerateBookCoverStyleDefaultsResult, VOZ_DEF(art_style, std::string()),
           VOZ_DEF(rendering_style, std::string()), VOZ_DEF(color_palette, std::string()),
           VOZ_DEF(lighting_description, std::string()), VOZ_DEF(mood_description, std::string()),
           VOZ_DEF(genre_visual_language, std::string()))

}  // namespace voz::records
