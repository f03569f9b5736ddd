// The image codec: formats told by content, exact samples through PNG and lossless WebP, the
// pixel cap before any pixel memory is taken, damaged data, crops and Base64.
#include <cstring>

#include <gtest/gtest.h>

#include "core/image_codec.hpp"
#include "tests/support/images.hpp"

namespace voz::ctest {
namespace {

using namespace std::string_literals;

using core::DecodedImage;

std::uint32_t crc32(std::string_view data) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put_be32(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v >> 24);
  s[at + 1] = static_cast<char>(v >> 16);
  s[at + 2] = static_cast<char>(v >> 8);
  s[at + 3] = static_cast<char>(v);
}

// A real PNG whose header claims another size (with a correct checksum).
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
  std::string png = png_bytes(pattern_image(2, 2));
  put_be32(png, 16, width);
  put_be32(png, 20, height);
  put_be32(png, 29, crc32(std::string_view(png).substr(12, 17)));
  return png;
}

// A real JPEG whose frame header claims another size.
std::string jpeg_claiming(std::uint16_t width, std::uint16_t height) {
  std::string jpg = jpeg_bytes(pattern_image(16, 16));
  const std::size_t sof = jpg.find("\xff\xc0");
  jpg[sof + 5] = static_cast<char>(height >> 8);
  jpg[sof + 6] = static_cast<char>(height & 0xff);
  jpg[sof + 7] = static_cast<char>(width >> 8);
  jpg[sof + 8] = static_cast<char>(width & 0xff);
  return jpg;
}

TEST(ImageCodec, PngKeepsEverySampleOfEveryLayout) {
  for (std::uint8_t channels : {1, 2, 3, 4}) {
    const DecodedImage src = pattern_image(37, 11, channels);
    auto back = core::decode_image(png_bytes(src));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->format, core::ImageFormat::Png);
    EXPECT_EQ(back->width, 37u);
    EXPECT_EQ(back->height, 11u);
    EXPECT_EQ(back->channels, channels);
    EXPECT_EQ(back->pixels, src.pixels) << int(channels) << " channels";
  }
  // 16-bit samples stay 16-bit
  DecodedImage deep = pattern_image(5, 4, 3);
  deep.bytes_per_sample = 2;
  deep.pixels.resize(deep.row_bytes() * deep.height);
  for (std::size_t i = 0; i < deep.pixels.size(); ++i) deep.pixels[i] = static_cast<std::uint8_t>(i * 31);
  auto back = core::decode_image(png_bytes(deep));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->bytes_per_sample, 2);
  EXPECT_EQ(back->pixels, deep.pixels);
}

TEST(ImageCodec, WebPAndJpegAreToldByContent) {
  const DecodedImage src = pattern_image(24, 16);
  auto webp = core::decode_image(webp_bytes(src));
  ASSERT_TRUE(webp.ok()) << webp.error();
  EXPECT_EQ(webp->format, core::ImageFormat::WebP);
  EXPECT_EQ(webp->channels, 3);
  EXPECT_EQ(webp->pixels, src.pixels);  // lossless

  auto jpeg = core::decode_image(jpeg_bytes(src));
  ASSERT_TRUE(jpeg.ok()) << jpeg.error();
  EXPECT_EQ(jpeg->format, core::ImageFormat::Jpeg);
  EXPECT_EQ(jpeg->width, 24u);
  EXPECT_EQ(jpeg->height, 16u);
  EXPECT_EQ(jpeg->channels, 3);

  auto size = core::read_image_size(webp_bytes(pattern_image(300, 7)));
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(size->width, 300u);
  EXPECT_EQ(size->height, 7u);
}

TEST(ImageCodec, RefusesWhatItCannotRead) {
  const std::string png = png_bytes(pattern_image(40, 40));
  const struct {
    std::string bytes;
    std::string error;  // the start of the text
  } cases[] = {
      {"GIF89a\x01\x00\x01\x00"s, "The image format GIF is not supported."},
      {"BM\x00\x00"s, "The image format BMP is not supported."},
      {"plain text, not a picture", "The image format could not be determined."},
      {"", "The image format could not be determined."},
      {png.substr(0, png.size() / 2), ""},  // cut short: the decoder's own message
      {png.substr(0, 20), ""},              // inside the header
      {"RIFF\x10\x00\x00\x00WEBPVP8 junkjunk"s, ""},
      {"\xff\xd8\xff\xe0 not really a jpeg", ""},
  };
  for (const auto& c : cases) {
    auto r = core::decode_image(c.bytes);
    ASSERT_FALSE(r.ok()) << c.bytes.size();
    EXPECT_FALSE(r.error().empty());
    if (!c.error.empty()) {
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(ImageCodec, PixelCapRefusesHugeClaimsBeforeTakingMemory) {
  // A few hundred bytes that claim 4 gigapixels: refused from the header, no allocation tried.
  auto jpeg = core::decode_image(jpeg_claiming(65000, 65000));
  ASSERT_FALSE(jpeg.ok());
  EXPECT_EQ(jpeg.error(), "Image is too large to open: 65000 × 65000 pixels (the limit is 64 megapixels).");

  auto png = core::decode_image(png_claiming(100000, 100000));
  ASSERT_FALSE(png.ok());
  EXPECT_EQ(png.error(), "Image is too large to open: 100000 × 100000 pixels (the limit is 64 megapixels).");

  // the header alone still tells the size
  auto size = core::read_image_size(png_claiming(100000, 3));
  ASSERT_TRUE(size.ok()) << size.error();
  EXPECT_EQ(size->width, 100000u);

  // the cap is the caller's to lower
  auto small = core::decode_image(png_bytes(pattern_image(2000, 1000)), 1'000'000);
  ASSERT_FALSE(small.ok());
  EXPECT_EQ(small.error(), "Image is too large to open: 2000 × 1000 pixels (the limit is 1 megapixels).");
}

TEST(ImageCodec, CropCopiesTheRectangleAndRefusesOneOutside) {
  const DecodedImage src = pattern_image(20, 10, 4);
  auto crop = core::crop_image(src, 5, 3, 7, 6);
  ASSERT_TRUE(crop.ok()) << crop.error();
  for (std::uint32_t y = 0; y < 6; ++y)
    for (std::uint32_t x = 0; x < 7; ++x)
      ASSERT_EQ(std::memcmp(crop->pixel(x, y), src.pixel(x + 5, y + 3), 4), 0) << x << "," << y;

  EXPECT_FALSE(core::crop_image(src, 14, 0, 7, 1).ok());  // one column too far
  EXPECT_FALSE(core::crop_image(src, 0, 5, 1, 6).ok());   // one row too far
  EXPECT_FALSE(core::crop_image(src, 0, 0, 0, 1).ok());
  EXPECT_FALSE(core::crop_image(src, 0xffffffffu, 0, 2, 1).ok());  // no wrap-around
}

TEST(ImageCodec, Base64OfTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\x00"s, "//4A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(core::base64_encode(in), out);
  EXPECT_EQ(core::data_url("image/png", "foo"), "data:image/png;base64,Zm9v");
}

}  // namespace
}  // namespace voz::ctest
