// Front cover and spine cut out of a flat wraparound cover, checked pixel for pixel, and the
// whole file passed on unchanged.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "codex/assets/cover_crops.hpp"
#include "tests/codex/fixture.hpp"
#include "tests/support/images.hpp"

namespace voz::ctest {
namespace {

using core::DecodedImage;

// The crop in the data URL holds exactly the columns [left, left + width) of the source.
void expect_columns(const std::string& url, const DecodedImage& src, std::uint32_t left, std::uint32_t width) {
  const std::string png = data_url_bytes(url, "data:image/png;base64,");
  ASSERT_FALSE(png.empty()) << url.substr(0, 40);
  // Decoded pixels are compared, not PNG bytes, so the result doesn't depend on how the encoder
  // packs them.
  auto crop = core::decode_image(png);
  ASSERT_TRUE(crop.ok()) << crop.error();
  // These must hold before the row loop: `memcmp` reads `crop->row_bytes()` bytes from both
  // images, which is the right length only if width and channels agree.
  ASSERT_EQ(crop->width, width);
  ASSERT_EQ(crop->height, src.height);
  ASSERT_EQ(crop->channels, src.channels);
  for (std::uint32_t y = 0; y < src.height; ++y)
    ASSERT_EQ(std::memcmp(crop->pixel(0, y), src.pixel(left, y), crop->row_bytes()), 0) << "row " << y;
}

TEST(CoverReferenceCrops, FrontAndSpineAtTheProportionsOfTheBook) {
  Book book;
  // 3900 x 2700 at a tenth of the width: trim 6 in, spine 1 in, full 13 in.
  const DecodedImage src = pattern_image(390, 27);
  book.write("assets/images/cover.PNG", png_bytes(src));
  // Two trims of 6 and a spine of 1 make 13, so 390 pixels give 30 to the inch: the spine starts
  // at 180, the front at 210. The capitals in `.PNG` don't change the type in the URL.
  auto urls = codex::book_cover_reference_image_data_urls(book.root / "assets/images/cover.PNG", 6, 1);
  ASSERT_TRUE(urls.ok()) << urls.error();
  ASSERT_EQ(urls->size(), 3u);
  expect_columns((*urls)[0], src, 210, 180);  // front cover: 7/13 of the width on
  expect_columns((*urls)[1], src, 180, 30);   // spine: from 6/13 to 7/13
  EXPECT_EQ((*urls)[2], "data:image/png;base64," + core::base64_encode(book.read("assets/images/cover.PNG")));

  // 1001 pixels, trim 1, spine 1: 333.67 rounds to 334, 667.33 to 667
  const DecodedImage odd = pattern_image(1001, 3, 4);
  book.write("odd.png", png_bytes(odd));
  // Edges are rounded and widths are their differences: 667 - 334 = 333 for the spine, 1001 - 667
  // = 334 for the front. Rounding the spine's width itself would give 334 and make it share a
  // column with the front.
  auto odd_urls = codex::book_cover_reference_image_data_urls(book.root / "odd.png", 1, 1);
  ASSERT_TRUE(odd_urls.ok()) << odd_urls.error();
  expect_columns((*odd_urls)[0], odd, 667, 334);
  expect_columns((*odd_urls)[1], odd, 334, 333);
}

TEST(CoverReferenceCrops, JpegAndWebPCoversKeepTheirOwnBytesAndType) {
  Book book;
  const DecodedImage src = pattern_image(130, 20);
  book.write("cover.JPG", jpeg_bytes(src));
  book.write("cover.webp", webp_bytes(src));
  auto jpg = codex::book_cover_reference_image_data_urls(book.root / "cover.JPG", 6, 1);
  ASSERT_TRUE(jpg.ok()) << jpg.error();
  EXPECT_EQ((*jpg)[2], "data:image/jpeg;base64," + core::base64_encode(book.read("cover.JPG")));
  EXPECT_EQ((*jpg)[0].rfind("data:image/png;base64,", 0), 0u);  // crops are always PNG
  auto webp = codex::book_cover_reference_image_data_urls(book.root / "cover.webp", 6, 1);
  ASSERT_TRUE(webp.ok()) << webp.error();
  EXPECT_EQ((*webp)[2].rfind("data:image/webp;base64,", 0), 0u);
  // At 130 pixels an inch takes 10, so the front starts at 70 and is 60 wide. The exact match
  // needs `webp_bytes` to encode without loss.
  expect_columns((*webp)[0], src, 70, 60);
}

TEST(CoverReferenceCrops, Failures) {
  Book book;
  const std::string png = png_bytes(pattern_image(390, 4));
  book.write("cover.png", png);
  // The content here is PNG, so decoding succeeds and the extension is what gets refused.
  // `real.gif` fails with the decoder's message instead, which shows that decoding comes before
  // the extension check.
  book.write("cover.gif", png);
  book.write("cover", png);
  book.write("notes.png", "not a picture");
  book.write("real.gif", "GIF89a\x01\x00\x01\x00");
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string dims = "Enter valid positive trim and spine dimensions before generating the desk view.";
  // NaN needs its own case, as it compares false with everything and slips past a plain `<= 0`
  // test. At 1e308 both sizes are finite, but the full width overflows to infinity. With a spine
  // of 0.001 both its edges, 194.98 and 195.02, round to 195 and leave no columns.
  const struct {
    std::string file;
    double trim, spine;
    std::string error;
  } cases[] = {
      {"cover.png", 6, 0, dims},
      {"cover.png", 6, -1, dims},
      {"cover.png", -6, 1, dims},
      {"cover.png", inf, 1, dims},
      {"cover.png", 6, nan, dims},
      {"cover.png", 1e308, 1e308, "Could not calculate the full cover width for reference crops."},
      {"cover.png", 6, 0.001, "Could not derive valid front and spine crop regions from the cover dimensions."},
      {"cover.gif", 6, 1, "Reference cover image must be PNG, JPEG, or WebP, not .gif."},
      {"cover", 6, 1, "Reference cover image must be PNG, JPEG, or WebP."},
      {"notes.png", 6, 1,
       "Could not read reference cover image for cropping: The image format could not be determined."},
      {"real.gif", 6, 1, "Could not read reference cover image for cropping: The image format GIF is not supported."},
      {"missing.png", 6, 1, "Could not read reference cover image: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = codex::book_cover_reference_image_data_urls(book.root / c.file, c.trim, c.spine);
    ASSERT_FALSE(r.ok()) << c.file << " " << c.trim << " " << c.spine;
    EXPECT_EQ(r.error(), c.error) << c.file << " " << c.trim << " " << c.spine;
  }
}

TEST(CoverReferenceCrops, CropLabelNamesAFailedCrop) {
  const DecodedImage src = pattern_image(10, 2);
  // Five columns from column 8 would end at 13 in an image 10 wide. Just the start of the message
  // is compared, where the label appears.
  auto r = codex::crop_image_to_png_data_url(src, 8, 5, 2, "spine");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Could not write spine reference crop: ", 0), 0u) << r.error();
}

}  // namespace
}  // namespace voz::ctest
