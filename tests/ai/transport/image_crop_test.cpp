// The output crop of a generated image: where the window sits for each anchor, the whole
// picture kept, the refusals, and the crop request read from either form.
#include <cstring>

#include <gtest/gtest.h>

#include "ai/transport/image_crop.hpp"
#include "core/image_codec.hpp"
#include "records/record.hpp"
#include "tests/support/images.hpp"

namespace voz::aitest {
namespace {

// Every pixel names its own position: R = x, G = y, B = 7.
core::DecodedImage positions(std::uint32_t width, std::uint32_t height) {
  core::DecodedImage img;
  img.width = width;
  img.height = height;
  img.channels = 3;
  // The fields are set first because row_bytes() takes no argument and can only go by what img
  // already holds.
  img.pixels.resize(img.row_bytes() * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = img.pixels.data() + y * img.row_bytes() + x * 3;
      // The casts keep the low byte: x = 255 is stored as it is, while y = 256 starts again at 0.
      // In a 10x5 picture no two positions share a colour.
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 7;
    }
  return img;
}

// Fills the request in field order, width, height, anchor; std::nullopt stands for a request
// without an anchor.
records::GenerateOpenAIImageCropRequest crop(std::uint32_t w, std::uint32_t h, std::optional<std::string> anchor) {
  return {w, h, std::move(anchor)};
}

// Cuts 4x2 out of 10x5 for each anchor. The free width is 10 - 4 = 6, so left starts at 0, right
// at 6 and the centre at 6 / 2 = 3. Spaces round an anchor are dropped, but case counts: Right and
// LEFT fall back to the centre, as do an empty anchor and none at all.
TEST(CropGeneratedImage, WindowForEachAnchor) {
  const std::string png = core::encode_png(positions(10, 5)).value();
  const struct {
    std::optional<std::string> anchor;
    std::uint8_t left;
  } cases[] = {
      {"left", 0}, {"right", 6}, {" right ", 6}, {"center", 3}, {std::nullopt, 3}, {"Right", 3}, {"LEFT", 3}, {"", 3},
  };
  for (const auto& c : cases) {
    auto out = ai::crop_generated_image_bytes(png, crop(4, 2, c.anchor));
    ASSERT_TRUE(out.ok()) << out.error();
    auto img = core::decode_image(*out);
    ASSERT_TRUE(img.ok());
    ASSERT_EQ(img->width, 4u);
    ASSERT_EQ(img->height, 2u);
    EXPECT_EQ(img->pixel(0, 0)[0], c.left) << c.anchor.value_or("(none)");
    EXPECT_EQ(img->pixel(0, 0)[1], 1);  // (5 - 2) / 2, rounded down
    // The far corner is read as well: three pixels on, the source x has grown by exactly three, so
    // the picture was cut and not scaled.
    EXPECT_EQ(img->pixel(3, 1)[0], c.left + 3);
  }
}

TEST(CropGeneratedImage, WholePictureAndOtherFormats) {
  const core::DecodedImage src = positions(256, 384);
  // A window as large as the picture is accepted, since only a larger one is refused, and the
  // whole pixel buffer must survive the round trip.
  auto whole = ai::crop_generated_image_bytes(core::encode_png(src).value(), crop(256, 384, std::nullopt));
  ASSERT_TRUE(whole.ok());
  auto back = core::decode_image(*whole);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->pixels, src.pixels);
  EXPECT_EQ(whole->substr(0, 8), "\x89PNG\r\n\x1a\n");

  // A WebP or JPEG answer is told by its bytes and comes back as a PNG of the same window: a
  // lossless WebP keeps the source pixels exactly, a JPEG the pixels its own decoder gives.
  const core::DecodedImage pattern = ctest::pattern_image(40, 30);
  const std::string jpeg = ctest::jpeg_bytes(pattern);
  const struct {
    std::string bytes;
    // The JPEG row expects the decoded JPEG and not the pattern, because lossy compression has
    // already changed the pixels before the crop sees them.
    core::DecodedImage expected_source;
  } sources[] = {{ctest::webp_bytes(pattern), pattern}, {jpeg, core::decode_image(jpeg).value()}};
  for (const auto& s : sources) {
    auto out = ai::crop_generated_image_bytes(s.bytes, crop(12, 10, "right"));
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_EQ(out->substr(0, 8), "\x89PNG\r\n\x1a\n");
    auto img = core::decode_image(*out);
    ASSERT_TRUE(img.ok());
    ASSERT_EQ(img->width, 12u);
    ASSERT_EQ(img->height, 10u);
    // The right anchor puts the window at column 40 - 12 = 28, and the height is centred at (30 -
    // 10) / 2 = 10, so output pixel (0, 0) must be source pixel (28, 10).
    for (std::uint32_t y = 0; y < 10; ++y)
      for (std::uint32_t x = 0; x < 12; ++x)
        ASSERT_EQ(std::memcmp(img->pixel(x, y), s.expected_source.pixel(28 + x, 10 + y), 3), 0) << x << "," << y;
  }
}

// A zero in either dimension is refused, and so is a target one pixel too wide (11 against 10) or
// too high (6 against 5). Bytes that no decoder recognises are reported with the decoder's own
// reason after the prefix.
TEST(CropGeneratedImage, Refusals) {
  const std::string png = core::encode_png(positions(10, 5)).value();
  const struct {
    std::string bytes;
    records::GenerateOpenAIImageCropRequest crop;
    std::string error;
  } cases[] = {
      {png, crop(0, 5, std::nullopt), "Crop dimensions must be greater than zero."},
      {png, crop(5, 0, "left"), "Crop dimensions must be greater than zero."},
      {png, crop(11, 5, std::nullopt), "Crop target 11x5 is larger than generated image 10x5."},
      {png, crop(10, 6, std::nullopt), "Crop target 10x6 is larger than generated image 10x5."},
      {"not an image", crop(1, 1, std::nullopt),
       "Could not read generated image for cropping: The image format could not be determined."},
  };
  for (const auto& c : cases) {
    auto out = ai::crop_generated_image_bytes(c.bytes, c.crop);
    ASSERT_FALSE(out.ok()) << c.error;
    EXPECT_EQ(out.error(), c.error);
  }
}

// The object form is read by key, the array form by position: width, height, anchor.
TEST(CropGeneratedImage, RequestFromObjectOrArray) {
  using records::GenerateOpenAIImageCropRequest;
  auto object = rec::read_text<GenerateOpenAIImageCropRequest>(R"({"width":1024,"height":1536,"anchor":"right"})");
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(object->anchor, "right");
  auto array = rec::read_text<GenerateOpenAIImageCropRequest>("[512, 1536, null]");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->width, 512u);
  EXPECT_FALSE(array->anchor);
  // The array must hold three elements, so a missing anchor is written as null; two elements and
  // four fail with different texts. Dimensions must fit 32 unsigned bits: 4294967296 is one more
  // than the largest value, 4294967295.
  const std::pair<std::string, std::string> failures[] = {
      {"[512, 1536]", "invalid length 2, expected struct GenerateOpenAIImageCropRequest with 3 elements"},
      {"[512, 1536, null, 1]", "invalid length 4, expected fewer elements in array"},
      {R"({"width":-1,"height":2})", "invalid value: integer `-1`, expected u32"},
      {R"({"width":4294967296,"height":2})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"width":1,"height":2,"anchor":3})", "invalid type: integer `3`, expected a string"},
  };
  for (const auto& [text, error] : failures) {
    // The text is parsed on its own first, so the error compared here comes from reading the value
    // and not from the JSON syntax.
    auto r = rec::read_value<GenerateOpenAIImageCropRequest>(json::parse(text).value());
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
}

}  // namespace
}  // namespace voz::aitest
