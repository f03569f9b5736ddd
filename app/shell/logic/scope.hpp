// What the page may reach outside its own files: asset URLs below the home folder and the
// address schemes the opener hands to the system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/result.hpp"
#include "core/unique_fd.hpp"

namespace voz::shell {

namespace fs = std::filesystem;

// Whether UTF-8 text holds a C0 control character, DEL or a C1 control (U+0080 to U+009F).
bool has_control_characters(std::string_view text);

// Decodes %XX escapes; fails on a malformed escape or an encoded NUL.
Result<std::string> percent_decode(std::string_view text);
// Encodes one path segment the way encodeURIComponent does.
std::string percent_encode_segment(std::string_view segment);

// The asset URL of an absolute file path (each segment percent-encoded).
std::string asset_url_for(const fs::path& absolute_path);

// Resolves the path part of an asset URL (still percent-encoded) to the real file it names,
// symbolic links included, and accepts it only when that file lies below `home` (itself
// resolved), is a regular file with one name (no hard links) owned by the user, and neither
// the requested nor the real path passes through a hidden folder or names a hidden file below
// home (".ssh", ".config", ".bashrc", ...), a book's own metadata folder (".vozododer" beside
// the book's book.md, in a folder below home) excepted.
Result<fs::path> resolve_asset_path(std::string_view encoded_path, const fs::path& home);

// An asset opened for reading; the descriptor is closed with it unless released.
struct AssetFile {
  core::UniqueFd fd;
  std::uint64_t size = 0;
  fs::path path;
};

// resolve_asset_path, then opens the file without following links or blocking and checks the
// open file again (the same file, still regular, with one name and the user's).
Result<AssetFile> open_asset(std::string_view encoded_path, const fs::path& home);

// The user's home folder from $HOME.
Result<fs::path> home_folder();

enum class OpenerUse { Open, Reveal };

// The real path of what the opener may hand to the system: an absolute path naming an existing
// file or folder below `home` once links are resolved. Opening a file further needs it to be a
// document, image, PDF, plain text or Markdown by its content type (both the type the desktop
// picks a handler by and the type of its data), and never a file with an execute permission,
// a launcher or a program or script by its content.
Result<fs::path> opener_path(std::string_view path, const fs::path& home, OpenerUse use);

// The address the opener hands to the system: http and https addresses with a host, mailto
// and tel addresses, parsed strictly and written anew with every character that does not
// belong in an address percent-encoded. Refuses control characters and invalid UTF-8 and
// drops the attachment parameters of mailto addresses.
Result<std::string> opener_url(std::string_view url);

// Whether opener_url accepts the address.
bool opener_url_allowed(std::string_view url);

}  // namespace voz::shell
