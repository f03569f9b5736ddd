// The cover text commands: three front-cover concepts, the visual description of one cover
// part, and style and mood labels picked from the interface's lists; each from the book's
// cover generation context through the managed gateway. Nothing is written.
#pragma once

#include <string_view>

#include "core/command_table.hpp"
#include "records/requests/cover_images.hpp"
#include "records/results/cover_images.hpp"

namespace voz::ai {

Result<records::GenerateBookCoverConceptsResult> parse_cover_concepts_json(std::string_view answer);
Result<records::GenerateBookCoverConceptsResult> normalize_cover_concepts_result(
    records::GenerateBookCoverConceptsResult result);
Result<records::GenerateBookCoverConceptsResult> generate_book_cover_concepts(
    const core::AppHandle& app, const records::GenerateBookCoverConceptsRequest& request);

Result<records::GenerateBookCoverImagePromptResult> normalize_cover_image_prompt_text(std::string_view answer);
Result<records::GenerateBookCoverImagePromptResult> generate_book_cover_image_prompt(
    const core::AppHandle& app, const records::GenerateBookCoverImagePromptRequest& request);

Result<records::GenerateBookCoverStyleDefaultsResult> parse_book_cover_style_defaults_json(std::string_view answer);
Result<records::GenerateBookCoverStyleDefaultsResult> normalize_book_cover_style_defaults(
    records::GenerateBookCoverStyleDefaultsResult result);
Result<records::GenerateBookCoverStyleDefaultsResult> generate_book_cover_style_defaults(
    const core::AppHandle& app, const records::GenerateBookCoverStyleDefaultsRequest& request);

}  // namespace voz::ai
