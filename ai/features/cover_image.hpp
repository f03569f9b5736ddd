// The flat wraparound cover (back, spine and front in one picture sized to the cover's
// proportions) and the desk mock-up made from it, both through the image generation tool of a
// Responses request to the managed gateway, kept as generated images with their sidecars.
#pragma once

#include "records/requests/cover_images.hpp"
#include "records/results/cover_images.hpp"
#include "records/result.hpp"

namespace voz::ai {

Result<records::GenerateBookCoverImageResult> generate_book_cover_image(
    const records::GenerateBookCoverImageRequest& request);

Result<records::GenerateBookCoverImageResult> generate_book_cover_desk_mockup_image(
    const records::GenerateBookCoverDeskMockupImageRequest& request);

}  // namespace voz::ai
