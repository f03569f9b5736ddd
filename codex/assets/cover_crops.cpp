/*
 * Cuts the front cover and the spine out of a flat cover image and returns them, with the
 * untouched file, as data URLs. The file is read and decoded, the trim and spine widths are scaled
 * to pixel columns, and both crops are encoded as PNG. The original is then read a second time,
 * because its bytes were released after decoding.
 */
#include "codex/assets/cover_crops.hpp"

#include <cmath>
#include <limits>

#include "codex/assets/asset_files.hpp"
#include "core/files.hpp"
#include "project/book_files.hpp"
#include "core/text_util.hpp"

namespace voz::codex {

namespace {

// Rounded to the nearest whole pixel, halves away from zero, saturating at the 32-bit range.
std::uint32_t pixel_position(double value) {
  const double r = std::round(value);
  // The negated test also catches NaN, which compares false with everything. Together with the
  // upper bound it keeps the cast in range, since converting an out-of-range double is undefined.
  if (!(r > 0)) return 0;
  if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

Result<std::string> read_cover(const std::filesystem::path& path) {
  // held whole in memory and sent whole, so never more than a reference image may be
  auto bytes = read_regular_file_capped(path, kMaxReferenceImageBytes);
  if (!bytes) return err("Could not read reference cover image: " + bytes.error());
  return std::move(bytes).value();
}

}  // namespace

Result<std::string> crop_image_to_png_data_url(const core::DecodedImage& image, std::uint32_t left, std::uint32_t width,
                                               std::uint32_t height, std::string_view label) {
  auto crop = core::crop_image(image, left, 0, width, height);
  if (!crop) return err("Could not write " + std::string(label) + " reference crop: " + crop.error());
  auto png = core::encode_png(*crop);
  if (!png) return err("Could not write " + std::string(label) + " reference crop: " + png.error());
  return core::data_url("image/png", *png);
}

Result<std::vector<std::string>> book_cover_reference_image_data_urls(const std::filesystem::path& cover_path,
                                                                      double trim_width, double spine_width) {
  VOZ_TRY(bytes, read_cover(cover_path));
  auto image = core::decode_image(bytes);
  if (!image) return err("Could not read reference cover image for cropping: " + image.error());
  // The compressed bytes are given back before the crops are made, so they do not sit in memory
  // beside the decoded pixels; clear alone would keep the capacity.
  bytes.clear();
  bytes.shrink_to_fit();
  const std::uint32_t w = image->width, h = image->height;
  if (w == 0 || h == 0) return err("Reference cover image must have non-zero dimensions.");
  if (!std::isfinite(trim_width) || !std::isfinite(spine_width) || trim_width <= 0 || spine_width <= 0)
    return err("Enter valid positive trim and spine dimensions before generating the desk view.");
  const double full = trim_width + trim_width + spine_width;
  // Two finite widths can still add up to infinity, which would turn the ratios below into zero or
  // NaN.
  if (!std::isfinite(full) || full == 0) return err("Could not calculate the full cover width for reference crops.");
  // With a trim of 6, a spine of 1 and an image 1300 pixels wide, full is 13, the spine starts at
  // 600 and the front at 700. The spine crop is then 100 pixels wide and the front 600.
  const std::uint32_t spine_start = pixel_position(trim_width / full * w);
  const std::uint32_t front_start = pixel_position((trim_width + spine_width) / full * w);
  // Both comparisons are strict so that neither crop has zero width. A very thin spine fails here:
  // trim 6 and spine 0.001 on 1300 pixels round to 650 for both starts.
  if (!(spine_start < front_start && front_start < w))
    return err("Could not derive valid front and spine crop regions from the cover dimensions.");

  VOZ_TRY(front, crop_image_to_png_data_url(*image, front_start, w - front_start, h, "front cover"));
  VOZ_TRY(spine, crop_image_to_png_data_url(*image, spine_start, front_start - spine_start, h, "spine"));

  const std::string ext = cover_path.extension().native();
  if (ext.size() < 2 || !txt::is_valid_utf8(ext)) return err("Reference cover image must be PNG, JPEG, or WebP.");
  // The MIME type comes from the extension, although decoding went by content, so a decodable
  // image with another extension is still refused.
  const std::string lower = txt::ascii_lower(ext.substr(1));
  std::string mime;
  if (lower == "png")
    mime = "image/png";
  else if (lower == "jpg" || lower == "jpeg")
    mime = "image/jpeg";
  else if (lower == "webp")
    mime = "image/webp";
  else
    return err("Reference cover image must be PNG, JPEG, or WebP, not ." + lower + ".");
  VOZ_TRY(again, read_cover(cover_path));
  return std::vector<std::string>{std::move(front), std::move(spine), core::data_url(mime, again)};
}

}  // namespace voz::codex
