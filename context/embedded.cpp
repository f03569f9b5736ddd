#include "context/embedded.hpp"

#include <brotli/decode.h>

#include "context/embedded_table.hpp"

namespace voz::context {

namespace detail {

const EmbeddedFile* find_in(const FileTable& table, std::string_view path) {
  if (table.slot_count == 0) return nullptr;
  const std::size_t mask = table.slot_count - 1;
  // Linear probing; the table is at most half full, so a run ends at an empty slot.
  for (std::size_t i = path_hash(path) & mask, n = 0; n < table.slot_count; i = (i + 1) & mask, ++n) {
    std::int32_t at = table.slots[i];
    if (at < 0) return nullptr;
    if (table.files[at].path == path) return &table.files[at];
  }
  return nullptr;
}

namespace {

Result<std::string> decompress_streaming(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return err("could not start the Brotli decoder");
  std::string out;
  std::size_t avail_in = size;
  const std::uint8_t* next_in = data;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t avail_out = 0;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, nullptr, nullptr);
    std::size_t chunk = 0;
    while (const std::uint8_t* p = BrotliDecoderTakeOutput(st, &chunk)) {
      if (chunk == 0) break;
      out.append(reinterpret_cast<const char*>(p), chunk);
    }
  }
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return err("corrupt Brotli data in embedded file");
  return out;
}

}  // namespace

Result<std::string> bytes_in(const FileTable& table, const EmbeddedFile& file) {
  if (!file.brotli) return std::string(reinterpret_cast<const char*>(file.data), file.size);
  // Files of the table know their original size: decode in one step into the final buffer.
  if (table.file_count > 0 && &file >= table.files && &file < table.files + table.file_count) {
    std::string out(table.original_sizes[&file - table.files], '\0');
    std::size_t decoded = out.size();
    auto r = BrotliDecoderDecompress(file.size, file.data, &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != out.size())
      return err("corrupt Brotli data in embedded file " + std::string(file.path));
    return out;
  }
  return decompress_streaming(file.data, file.size);
}

}  // namespace detail

const EmbeddedFile* find_embedded_file(std::string_view path) { return detail::find_in(detail::kEmbeddedTable, path); }

std::size_t embedded_file_count() { return detail::kEmbeddedTable.file_count; }

const EmbeddedFile* embedded_file_at(std::size_t index) {
  return index < detail::kEmbeddedTable.file_count ? &detail::kEmbeddedTable.files[index] : nullptr;
}

Result<std::string> embedded_file_bytes(const EmbeddedFile& file) {
  return detail::bytes_in(detail::kEmbeddedTable, file);
}

}  // namespace voz::context
