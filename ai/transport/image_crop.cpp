#include "ai/transport/image_crop.hpp"

#include "core/image_codec.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

Result<std::string> crop_generated_image_bytes(std::string_view image_bytes,
                                               const records::GenerateOpenAIImageCropRequest& crop) {
  if (crop.width == 0 || crop.height == 0) return err("Crop dimensions must be greater than zero.");
  auto image = core::decode_image(image_bytes);
  if (!image) return err("Could not read generated image for cropping: " + image.error());
  if (image->width < crop.width || image->height < crop.height)
    return err("Crop target " + std::to_string(crop.width) + "x" + std::to_string(crop.height) +
               " is larger than generated image " + std::to_string(image->width) + "x" + std::to_string(image->height) +
               ".");
  const std::string_view anchor = crop.anchor ? txt::trim(*crop.anchor) : std::string_view("center");
  const std::uint32_t spare_x = image->width - crop.width;
  const std::uint32_t x = anchor == "left" ? 0 : anchor == "right" ? spare_x : spare_x / 2;
  const std::uint32_t y = (image->height - crop.height) / 2;
  auto window = core::crop_image(*image, x, y, crop.width, crop.height);
  if (!window) return err("Could not write cropped PNG: " + window.error());
  auto png = core::encode_png(*window);
  if (!png) return err("Could not write cropped PNG: " + png.error());
  return std::move(png).value();
}

}  // namespace voz::ai
