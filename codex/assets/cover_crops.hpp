// The reference images of a desk mock-up cut out of a flat wraparound cover (back cover,
// spine, front cover, left to right): the front cover and the spine as PNG data URLs, and the
// whole file unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/image_codec.hpp"
#include "records/result.hpp"

namespace voz::codex {

// [front cover, spine, whole wraparound] as data URLs. The file is decoded by its content; the
// crops take the full height at the proportions of the trim and spine widths (inches).
Result<std::vector<std::string>> book_cover_reference_image_data_urls(const std::filesystem::path& cover_path,
                                                                      double trim_width, double spine_width);

// The rectangle from (left, 0) of `width` × `height` pixels as a PNG data URL; `label` names
// the crop in the error ("Could not write <label> reference crop: ...").
Result<std::string> crop_image_to_png_data_url(const core::DecodedImage& image, std::uint32_t left, std::uint32_t width,
                                               std::uint32_t height, std::string_view label);

}  // namespace voz::codex
