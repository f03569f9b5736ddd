// Requests of the AI image features shared with the transport: the window cut out of a
// generated image before it is saved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace voz::records
