// The window of a generated image that the image features keep when their request asks for
// an output crop, re-encoded as PNG.
#pragma once

#include <string>
#include <string_view>

#include "records/requests/image_generation.hpp"
#include "records/result.hpp"

namespace voz::ai {

// PNG bytes of the crop.width × crop.height window of the encoded image (PNG, JPEG or WebP,
// told by content): at the left or right edge for the anchor "left" or "right", centred for
// any other anchor or none; always centred vertically (offsets rounded down).
Result<std::string> crop_generated_image_bytes(std::string_view image_bytes,
                                               const records::GenerateOpenAIImageCropRequest& crop);

}  // namespace voz::ai
