// The image codec: PNG, JPEG and WebP decoded from memory (the format told by the content,
// never by a file name), a rectangle cut out of a decoded image, PNG encoded into memory, and
// Base64 data URLs.
//
// Decoding keeps the samples exactly as stored: no gamma or colour conversion, so a cut-out
// encoded again as PNG holds the very pixel values of the source. A PNG keeps its channels
// and its 8 or 16 bits per sample (palette images and transparency chunks become RGB(A) or
// gray+alpha, gray below 8 bits is scaled to 8); a JPEG gives gray or RGB (CMYK converted); a
// WebP gives RGB, or RGBA when it has alpha.
//
// Every decode reads the image's size from its header first and refuses an image of more
// than `max_pixels` pixels before any pixel memory is taken, so a small file that claims a
// huge picture cannot exhaust memory.
//
// The functions are pure and thread-safe; errors are texts for the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"

namespace voz::core {

enum class ImageFormat { Png, Jpeg, WebP };

// 64 megapixels: far above any picture an author imports or the AI service makes.
inline constexpr std::uint64_t kMaxDecodedImagePixels = 64'000'000;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 0;              // 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA
  std::uint8_t bytes_per_sample = 1;      // 1, or 2 for 16-bit PNG samples (big-endian)
  ImageFormat format = ImageFormat::Png;  // what it was decoded from
  std::vector<std::uint8_t> pixels;       // rows top to bottom, each row_bytes() long, no padding

  std::size_t pixel_bytes() const { return std::size_t{channels} * bytes_per_sample; }
  std::size_t row_bytes() const { return pixel_bytes() * width; }
  // The bytes of the pixel at (x, y); the caller keeps x < width and y < height.
  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
    return pixels.data() + y * row_bytes() + x * pixel_bytes();
  }
};

// The format of encoded image bytes by their signature; none for anything else.
std::optional<ImageFormat> detect_image_format(std::string_view bytes);

// Width and height from the header alone. Errors as decode_image's, without the size cap.
Result<ImageSize> read_image_size(std::string_view bytes);

// Decodes PNG, JPEG or WebP bytes. Errors: "The image format could not be determined." for
// bytes that are none of the three ("The image format GIF is not supported." and the like for a
// known other format), "Image is too large to open: <w> × <h> pixels (the limit is <n>
// megapixels)." over the cap, an image with a zero edge, and the decoder's own message for
// damaged data.
Result<DecodedImage> decode_image(std::string_view bytes, std::uint64_t max_pixels = kMaxDecodedImagePixels);

// The rectangle of `width` × `height` pixels whose top-left corner is (x, y), as a new image
// of the same layout. A rectangle that is empty or does not lie inside the image is refused.
Result<DecodedImage> crop_image(const DecodedImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                std::uint32_t height);

// The image as PNG bytes, with its own channels and bit depth.
Result<std::string> encode_png(const DecodedImage& image);

// Standard Base64 (RFC 4648 alphabet, "=" padding).
std::string base64_encode(std::string_view bytes);
// "data:" + mime type + ";base64," + Base64 of the bytes.
std::string data_url(std::string_view mime_type, std::string_view bytes);

}  // namespace voz::core
