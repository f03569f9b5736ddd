// Generated test pictures: every pixel a function of its position, encoded as PNG with the
// codec under test, as lossless WebP and as JPEG with the libraries themselves, and the
// Base64 of data URLs read back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>
#include <webp/encode.h>

#include "core/image_codec.hpp"

namespace voz::ctest {

// A picture whose pixel (x, y) has the samples x, y and x ^ y (and alpha 255 - x).
inline core::DecodedImage pattern_image(std::uint32_t width, std::uint32_t height, std::uint8_t channels = 3) {
  core::DecodedImage img;
  img.width = width;
  img.height = height;
  img.channels = channels;
  img.pixels.resize(img.row_bytes() * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = img.pixels.data() + y * img.row_bytes() + x * channels;
      const std::uint8_t samples[4] = {static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 3 + x / 5),
                                       static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(255 - x)};
      for (std::uint8_t c = 0; c < channels; ++c) p[c] = samples[c];
    }
  return img;
}

inline std::string png_bytes(const core::DecodedImage& img) {
  auto png = core::encode_png(img);
  return png.ok() ? png.value() : std::string();
}

// Lossless WebP of an RGB picture.
inline std::string webp_bytes(const core::DecodedImage& rgb) {
  std::uint8_t* out = nullptr;
  const std::size_t n = WebPEncodeLosslessRGB(rgb.pixels.data(), static_cast<int>(rgb.width),
                                              static_cast<int>(rgb.height), static_cast<int>(rgb.row_bytes()), &out);
  std::string bytes(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return bytes;
}

// Baseline JPEG of an RGB picture.
inline std::string jpeg_bytes(const core::DecodedImage& rgb, int quality = 95) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = rgb.width;
  cinfo.image_height = rgb.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.pixels.data() + cinfo.next_scanline * rgb.row_bytes());
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(mem), size);
  std::free(mem);
  return bytes;
}

inline std::string base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

// The bytes of a "data:<mime>;base64," URL whose prefix must be `prefix`; empty otherwise.
inline std::string data_url_bytes(std::string_view url, std::string_view prefix) {
  if (url.substr(0, prefix.size()) != prefix) return {};
  return base64_decode(url.substr(prefix.size()));
}

}  // namespace voz::ctest
