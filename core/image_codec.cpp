/*
 * Turns PNG, JPEG and WebP bytes into raw pixels, cuts rectangles out of them, and writes pixels
 * back as PNG, base64 or a data URL. Reading goes through read_image, which picks the format by
 * signature, fills a ReadJob and passes it to the reader for that format. Each reader sets the
 * size and format first, can stop there for a size query, and checks the pixel limit before it
 * allocates the pixels. Failures come back as an Outcome with a message in the job, and read_image
 * turns them into error results. Encoding takes the same DecodedImage layout the readers produce,
 * so a decoded or cropped image can be written as it is.
 */
#include "core/image_codec.hpp"

// libpng and libjpeg report errors by longjmp. Each reader and writer below keeps what it
// changes after its setjmp in a state object reached through a pointer, and no C++ object
// with a destructor begins its life between the setjmp and the library calls, so a jump back
// skips nothing.

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

namespace voz::core {

namespace {

// A format the codec knows by its signature but does not read.
std::optional<std::string_view> other_format_name(std::string_view bytes) {
  // These formats are recognised only so that the refusal can name them; read_image asks here
  // after detect_image_format has found nothing it can read.
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "GIF";
  if (bytes.starts_with("BM")) return "BMP";
  // The length is given because both signatures contain a zero byte, which would otherwise end the
  // view early and shorten the match.
  if (bytes.starts_with(std::string_view("II*\0", 4)) || bytes.starts_with(std::string_view("MM\0*", 4))) return "TIFF";
  // The first four bytes are the size of the leading box, which varies, so the test starts at
  // offset 4.
  if (bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp") return "AVIF or HEIF";
  return std::nullopt;
}

// The limit is cut down to whole megapixels, so 50,000,000 pixels reads as 50.
std::string too_large_text(std::uint64_t w, std::uint64_t h, std::uint64_t max_pixels) {
  return "Image is too large to open: " + std::to_string(w) + " × " + std::to_string(h) + " pixels (the limit is " +
         std::to_string(max_pixels / 1'000'000) + " megapixels).";
}

// TooLarge is kept apart from Failed because its text is built by read_image from the width and
// height the reader has already stored.
enum class Outcome { Done, Failed, TooLarge };

// What a reader is asked for and what it leaves.
struct ReadJob {
  // A view only: the caller's bytes must outlive the read.
  std::string_view data;
  std::uint64_t max_pixels = kMaxDecodedImagePixels;
  // Stops the reader once size and format are known, before the pixel limit is looked at.
  bool header_only = false;
  DecodedImage* out = nullptr;
  std::string message;                // set before a jump, read after it
  std::vector<std::uint8_t> scratch;  // one CMYK scan line
};

// ---- PNG -----------------------------------------------------------------------------------

struct PngRead {
  ReadJob* job = nullptr;
  // Never passes data.size(), which keeps the subtraction in png_read_bytes from wrapping.
  std::size_t pos = 0;
  // One pointer per image row into the output pixels, as png_read_image expects.
  std::vector<png_bytep> rows;
};

// libpng requires that an error handler does not return. The text is copied into the job first,
// because the jump lands in run_png_read, which destroys the png struct and reports only Failed.
[[noreturn]] void png_fail(png_structp png, png_const_charp text) {
  auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
  r->job->message = text ? text : "PNG error";
  png_longjmp(png, 1);
}

// Warnings do not stop libpng, so they are dropped instead of being printed to stderr; the writer
// shares this function.
void png_quiet(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep dest, png_size_t length) {
  auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
  const std::string_view data = r->job->data;
  // Comparing with what is left avoids adding pos and length, a sum that could overflow. With 100
  // bytes of data and pos at 90, a request for 11 fails and one for 10 passes.
  if (data.size() - r->pos < length) png_error(png, "The PNG data ends early.");
  std::memcpy(dest, data.data() + r->pos, length);
  r->pos += length;
}

// Needs r->job and its out set. The png and info pointers get their values before setjmp and are
// not changed until they are destroyed, so they are still valid when an error jumps back.
Outcome run_png_read(PngRead* r) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, png_fail, png_quiet);
  if (!png) {
    r->job->message = "Out of memory.";
    return Outcome::Failed;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    r->job->message = "Out of memory.";
    return Outcome::Failed;
  }
  // png_fail lands here for errors in the calls below, including those this function raises itself
  // with png_error.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Outcome::Failed;
  }
  png_set_read_fn(png, r, png_read_bytes);
  png_read_info(png, info);
  DecodedImage* out = r->job->out;
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->format = ImageFormat::Png;
  if (r->job->header_only) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Outcome::Done;
  }
  // Widened to 64 bits before multiplying: 65536 × 65536 would wrap to 0 in 32 bits and pass the
  // limit.
  if (std::uint64_t{out->width} * out->height > r->job->max_pixels) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Outcome::TooLarge;
  }
  const int color_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  // These steps bring every PNG to whole-byte samples: palette entries become RGB, gray of 1, 2 or
  // 4 bits becomes 8, and transparency stored in a tRNS chunk becomes an alpha channel. A palette
  // image with such a chunk thus ends with 4 channels, a gray one with 2.
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  png_set_interlace_handling(png);
  // Applies the transformations to info. Channels, depth and row size must be asked for after this
  // call, or they would describe the file's own layout.
  png_read_update_info(png, info);
  out->channels = png_get_channels(png, info);
  // Samples of 16 bits are kept, in the byte order PNG stores them; run_png_write hands them back
  // in the same order.
  out->bytes_per_sample = png_get_bit_depth(png, info) == 16 ? 2 : 1;
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  // Rows are written at multiples of libpng's row size while DecodedImage computes its own, so the
  // two must agree.
  if (row_bytes != out->row_bytes()) png_error(png, "Unexpected PNG row layout.");
  bool allocated = true;
  try {
    out->pixels.resize(row_bytes * out->height);
    r->rows.resize(out->height);
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  // Raised outside the catch block, because a longjmp out of a handler would skip the end of the
  // caught exception.
  if (!allocated) png_error(png, "Out of memory.");
  for (std::uint32_t y = 0; y < out->height; ++y) r->rows[y] = out->pixels.data() + y * row_bytes;
  png_read_image(png, r->rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return Outcome::Done;
}

// ---- JPEG ----------------------------------------------------------------------------------

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  ReadJob* job;
};

// Replaces libjpeg's default error_exit, which ends the process. The message is formatted before
// the jump, while cinfo is still intact.
[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  char text[JMSG_LENGTH_MAX] = {};
  (*cinfo->err->format_message)(cinfo, text);
  e->job->message = text;
  std::longjmp(e->jump, 1);
}

void jpeg_quiet(j_common_ptr) {}

// Follows the same course as run_png_read, with the jump buffer in a local JpegError that lives as
// long as cinfo.
Outcome run_jpeg_read(ReadJob* job) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.output_message = jpeg_quiet;
  err.job = job;
  // Set before jpeg_create_decompress, since that call can already report an error through
  // jpeg_fail.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return Outcome::Failed;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(job->data.data()),
               static_cast<unsigned long>(job->data.size()));
  jpeg_read_header(&cinfo, TRUE);
  DecodedImage* out = job->out;
  out->width = cinfo.image_width;
  out->height = cinfo.image_height;
  out->format = ImageFormat::Jpeg;
  if (job->header_only) {
    jpeg_destroy_decompress(&cinfo);
    return Outcome::Done;
  }
  if (std::uint64_t{out->width} * out->height > job->max_pixels) {
    jpeg_destroy_decompress(&cinfo);
    return Outcome::TooLarge;
  }
  // YCCK is CMYK with its first three channels in a luma and chroma form. libjpeg converts it to
  // CMYK but not on to RGB, so both kinds take the manual conversion below.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE)
    cinfo.out_color_space = JCS_GRAYSCALE;
  else if (cmyk)
    cinfo.out_color_space = JCS_CMYK;
  else
    cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const std::size_t components = static_cast<std::size_t>(cinfo.output_components);
  out->width = cinfo.output_width;
  out->height = cinfo.output_height;
  // CMYK is decoded as 4 components but stored as 3, so the channel count cannot come from libjpeg
  // in that case.
  out->channels = cmyk ? 3 : static_cast<std::uint8_t>(components);
  out->bytes_per_sample = 1;
  // Adobe's CMYK files store the inks inverted.
  const bool inverted = cinfo.saw_Adobe_marker;
  bool allocated = true;
  try {
    out->pixels.resize(out->row_bytes() * out->height);
    if (cmyk) job->scratch.resize(std::size_t{out->width} * 4);
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  if (!allocated) {
    job->message = "Out of memory.";
    jpeg_destroy_decompress(&cinfo);
    return Outcome::Failed;
  }
  // Null unless the image is CMYK; otherwise the scan lines go straight into the output pixels.
  unsigned char* line = job->scratch.data();
  while (cinfo.output_scanline < cinfo.output_height) {
    const std::size_t y = cinfo.output_scanline;
    unsigned char* row = out->pixels.data() + y * out->row_bytes();
    JSAMPROW target = cmyk ? line : row;
    if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) break;
    if (cmyk) {
      for (std::size_t x = 0; x < out->width; ++x) {
        unsigned c = line[x * 4], m = line[x * 4 + 1], yk = line[x * 4 + 2], k = line[x * 4 + 3];
        // After this step each value means light let through, not ink: 255 is no ink. An ink of 55
        // becomes 200.
        if (!inverted) {
          c = 255 - c;
          m = 255 - m;
          yk = 255 - yk;
          k = 255 - k;
        }
        // Scales the colour by the black channel, with 127 added to round to the nearest value.
        // For c = 200 and k = 128 that is (25600 + 127) / 255 = 100.
        row[x * 3] = static_cast<std::uint8_t>((c * k + 127) / 255);
        row[x * 3 + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        row[x * 3 + 2] = static_cast<std::uint8_t>((yk * k + 127) / 255);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return Outcome::Done;
}

// ---- WebP ----------------------------------------------------------------------------------

std::string webp_status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "Out of memory.";
    case VP8_STATUS_INVALID_PARAM:
      return "Invalid WebP parameters.";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "The WebP data is damaged.";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "This kind of WebP image is not supported.";
    case VP8_STATUS_SUSPENDED:
      return "The WebP data is incomplete.";
    case VP8_STATUS_USER_ABORT:
      return "WebP decoding was aborted.";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "The WebP data ends early.";
    default:
      return "The WebP data could not be read.";
  }
}

// Reports through return values, with no jumps, so it needs no state object beyond the job.
Outcome run_webp_read(ReadJob* job) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(job->data.data());
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data, job->data.size(), &features);
  if (status != VP8_STATUS_OK) {
    job->message = webp_status_text(status);
    return Outcome::Failed;
  }
  DecodedImage* out = job->out;
  out->width = static_cast<std::uint32_t>(features.width);
  out->height = static_cast<std::uint32_t>(features.height);
  out->format = ImageFormat::WebP;
  // Comes before the animation check, so the size of an animated image can still be read although
  // decoding it is refused.
  if (job->header_only) return Outcome::Done;
  if (features.has_animation) {
    job->message = "Animated WebP images are not supported.";
    return Outcome::Failed;
  }
  if (std::uint64_t{out->width} * out->height > job->max_pixels) return Outcome::TooLarge;
  out->channels = features.has_alpha ? 4 : 3;
  out->bytes_per_sample = 1;
  try {
    out->pixels.resize(out->row_bytes() * out->height);
  } catch (const std::bad_alloc&) {
    job->message = "Out of memory.";
    return Outcome::Failed;
  }
  const int stride = static_cast<int>(out->row_bytes());
  // The decoder writes into the buffer sized above, so the choice of RGBA or RGB must match the 4
  // or 3 channels set from the same flag.
  const std::uint8_t* done =
      features.has_alpha ? WebPDecodeRGBAInto(data, job->data.size(), out->pixels.data(), out->pixels.size(), stride)
                         : WebPDecodeRGBInto(data, job->data.size(), out->pixels.data(), out->pixels.size(), stride);
  if (!done) {
    job->message = "The WebP data could not be decoded.";
    return Outcome::Failed;
  }
  return Outcome::Done;
}

// The image and the job live here, outside the functions that use setjmp, so their destructors run
// normally whichever way a reader ends.
Result<DecodedImage> read_image(std::string_view bytes, std::uint64_t max_pixels, bool header_only) {
  const auto format = detect_image_format(bytes);
  if (!format) {
    if (auto other = other_format_name(bytes))
      return err("The image format " + std::string(*other) + " is not supported.");
    return err("The image format could not be determined.");
  }
  DecodedImage image;
  ReadJob job;
  job.data = bytes;
  job.max_pixels = max_pixels;
  job.header_only = header_only;
  job.out = &image;
  Outcome outcome = Outcome::Failed;
  switch (*format) {
    case ImageFormat::Png: {
      // Kept on the heap and reached by pointer, so what changes in it after setjmp is still well
      // defined after a jump.
      auto r = std::make_unique<PngRead>();
      r->job = &job;
      outcome = run_png_read(r.get());
      break;
    }
    case ImageFormat::Jpeg:
      outcome = run_jpeg_read(&job);
      break;
    case ImageFormat::WebP:
      outcome = run_webp_read(&job);
      break;
  }
  if (outcome == Outcome::TooLarge) return err(too_large_text(image.width, image.height, max_pixels));
  if (outcome == Outcome::Failed) {
    // A reader may fail without leaving a text, so there is a general one to fall back on.
    std::string text = job.message.empty() ? "The image data could not be read." : job.message;
    return err(std::move(text));
  }
  if (!header_only && (image.width == 0 || image.height == 0)) return err("The image has no pixels.");
  return image;
}

// ---- PNG writing ---------------------------------------------------------------------------

struct PngWrite {
  const DecodedImage* image = nullptr;
  std::string* out = nullptr;
  std::vector<png_bytep> rows;
  std::string message;
};

// The counterpart of png_fail for writing; it ends in the setjmp of run_png_write, which returns
// false.
[[noreturn]] void png_write_fail(png_structp png, png_const_charp text) {
  auto* w = static_cast<PngWrite*>(png_get_error_ptr(png));
  w->message = text ? text : "PNG error";
  png_longjmp(png, 1);
}

void png_write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
  // An exception must not pass through libpng's C frames, so a failed append is caught and
  // reported as a libpng error after the handler has ended.
  bool grown = true;
  try {
    w->out->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  if (!grown) png_error(png, "Out of memory.");
}

// The output is a string in memory, so there is nothing to flush. Passing a function also keeps
// libpng from using its default, which flushes a FILE.
void png_flush_nothing(png_structp) {}

// Expects w->rows to hold one pointer per image row. After a failure the output string may hold
// part of a PNG, which encode_png does not return.
bool run_png_write(PngWrite* w) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, w, png_write_fail, png_quiet);
  if (!png) {
    w->message = "Out of memory.";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    w->message = "Out of memory.";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const DecodedImage& img = *w->image;
  int color_type = PNG_COLOR_TYPE_RGB;
  // The channel count alone decides the colour type, so 2 means gray with alpha, as the PNG reader
  // produces it.
  switch (img.channels) {
    case 1:
      color_type = PNG_COLOR_TYPE_GRAY;
      break;
    case 2:
      color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
      break;
    case 3:
      color_type = PNG_COLOR_TYPE_RGB;
      break;
    case 4:
      color_type = PNG_COLOR_TYPE_RGB_ALPHA;
      break;
    default:
      png_error(png, "Unsupported number of channels.");
  }
  png_set_write_fn(png, w, png_write_bytes, png_flush_nothing);
  // The bit depth is 8 or 16 for samples of 1 or 2 bytes.
  png_set_IHDR(png, info, img.width, img.height, img.bytes_per_sample * 8, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, w->rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::optional<ImageFormat> detect_image_format(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (bytes.starts_with("\xff\xd8\xff")) return ImageFormat::Jpeg;
  // Bytes 4 to 7 hold the RIFF size and are skipped. RIFF alone is not enough, since other kinds
  // of file, such as WAV, begin with it too.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return ImageFormat::WebP;
  return std::nullopt;
}

Result<ImageSize> read_image_size(std::string_view bytes) {
  // The limit of 0 is never compared, because a header-only read returns before that check; images
  // too large to decode still give their size.
  VOZ_TRY(image, read_image(bytes, 0, true));
  return ImageSize{image.width, image.height};
}

Result<DecodedImage> decode_image(std::string_view bytes, std::uint64_t max_pixels) {
  return read_image(bytes, max_pixels, false);
}

Result<DecodedImage> crop_image(const DecodedImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                std::uint32_t height) {
  if (width == 0 || height == 0) return err("The crop rectangle is empty.");
  // The sums are made in 64 bits, so an x near the 32-bit maximum cannot wrap round to a small
  // value. In an image 100 wide, x = 60 with width 40 fits and width 41 does not.
  if (std::uint64_t{x} + width > image.width || std::uint64_t{y} + height > image.height)
    return err("The crop rectangle " + std::to_string(width) + "x" + std::to_string(height) + " at " +
               std::to_string(x) + "," + std::to_string(y) + " does not lie inside the " + std::to_string(image.width) +
               "x" + std::to_string(image.height) + " image.");
  DecodedImage out;
  out.width = width;
  out.height = height;
  out.channels = image.channels;
  out.bytes_per_sample = image.bytes_per_sample;
  // Names the format the pixels first came from; the crop itself is raw pixels.
  out.format = image.format;
  const std::size_t row = out.row_bytes();
  try {
    out.pixels.resize(row * height);
  } catch (const std::bad_alloc&) {
    return err("Out of memory.");
  }
  // Source rows are longer than the crop's, so each is copied by itself, from column x of row y +
  // r.
  for (std::uint32_t r = 0; r < height; ++r) std::memcpy(out.pixels.data() + r * row, image.pixel(x, y + r), row);
  return out;
}

Result<std::string> encode_png(const DecodedImage& image) {
  if (image.width == 0 || image.height == 0) return err("The image has no pixels.");
  // libpng reads through bare row pointers and cannot see where the buffer ends, so a short one is
  // refused here.
  if (image.pixels.size() < image.row_bytes() * image.height) return err("The image's pixels are incomplete.");
  std::string out;
  auto w = std::make_unique<PngWrite>();
  w->image = &image;
  w->out = &out;
  w->rows.resize(image.height);
  // libpng's row type is not const, hence the cast; no transformation is set for writing, so the
  // pixels are only read.
  for (std::uint32_t y = 0; y < image.height; ++y)
    w->rows[y] = const_cast<png_bytep>(image.pixels.data() + y * image.row_bytes());
  if (!run_png_write(w.get())) return err(w->message.empty() ? "The PNG could not be written." : w->message);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of 3 bytes gives 4 characters: 5 bytes give (5 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The cast to uint8_t comes first because char may be signed, and a byte from 0x80 up would
    // otherwise spread ones over the higher bits.
    const std::uint32_t v = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                            (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes remain; the missing ones count as zero bits and = fills the group to 4. "Ma"
  // gives "TWE=" and "M" gives "TQ==".
  if (rest) {
    std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// The MIME type goes in as given, with no check or escaping.
std::string data_url(std::string_view mime_type, std::string_view bytes) {
  return "data:" + std::string(mime_type) + ";base64," + base64_encode(bytes);
}

}  // namespace voz::core
