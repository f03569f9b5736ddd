// Layout of a generated file table, shared by the generator and the lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "context/embedded_file.hpp"
#include "records/result.hpp"

namespace voz::context::detail {

// FNV-1a (64 bit) of the request path; the generator places every path with it.
constexpr std::uint64_t path_hash(std::string_view path) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : path) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

struct FileTable {
  const EmbeddedFile* files;
  std::size_t file_count;
  const std::size_t* original_sizes;  // the original size of each file, same index
  // Open-addressed slots (a power of two, at most half full): index into files, or -1.
  const std::int32_t* slots;
  std::size_t slot_count;
  // What the page's content-security policy is made from, found by the generator in the
  // files themselves: the hashes ("sha256-<Base64>") of the inline scripts of the HTML pages,
  // and the sign-in and AI gateway addresses the interface was built with (/_app/env.js).
  const std::string_view* script_hashes = nullptr;
  std::size_t script_hash_count = 0;
  std::string_view sign_in_url = {};
  std::string_view gateway_url = {};
};

// The application's table, defined by the generated source.
extern const FileTable kEmbeddedTable;

const EmbeddedFile* find_in(const FileTable& table, std::string_view path);
Result<std::string> bytes_in(const FileTable& table, const EmbeddedFile& file);

}  // namespace voz::context::detail
