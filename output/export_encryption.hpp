// The sealed form of a book archive: an 81-byte header naming the format, Argon2id with its
// parameters and XChaCha20-Poly1305, then the ciphertext with its tag. The key is derived from
// the passphrase every time; salt and nonce are fresh random bytes for every package.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace voz::output {

inline constexpr std::string_view kEncryptedExportMagic{"VOZODODER-ENC\0", 14};
inline constexpr std::size_t kEncryptedExportHeaderSize = 81;

inline constexpr std::string_view kBadHeaderText = "Invalid encrypted export header.";
inline constexpr std::string_view kBadVersionText = "Unsupported encrypted export version.";
inline constexpr std::string_view kBadKdfText = "Unsupported encrypted export KDF.";
inline constexpr std::string_view kBadCipherText = "Unsupported encrypted export cipher.";
inline constexpr std::string_view kBadParametersText = "Invalid encrypted export parameters.";
inline constexpr std::string_view kEncryptFailedText = "Could not encrypt export.";
inline constexpr std::string_view kDecryptFailedText = "Could not decrypt export.";

// Argon2 costs a header may ask for. The writer uses 64 MiB, 3 passes and one lane; a header
// asking for more than these caps is refused before any key is derived, so a damaged or
// hostile file cannot make every preview, import and passphrase retry allocate gigabytes or
// run for a minute. The caps stay near what the writer uses.
inline constexpr std::uint32_t kMaxArgonMemoryKib = 256 * 1024;  // 256 MiB
inline constexpr std::uint32_t kMaxArgonPasses = 10;
inline constexpr std::uint32_t kMaxArgonLanes = 4;

// Argon2 parameters of a package.
struct ArgonParams {
  std::uint32_t memory_kib = 65536;
  std::uint32_t passes = 3;
  std::uint32_t lanes = 1;
};

// True when the bytes begin with the package's magic.
bool is_encrypted_export(std::string_view bytes);

Result<std::string> encrypt_export_package(std::string_view archive, std::string_view passphrase);
// Same, with chosen Argon2 parameters (tests write headers with other costs this way).
Result<std::string> encrypt_export_package(std::string_view archive, std::string_view passphrase,
                                           const ArgonParams& params);
Result<std::string> decrypt_export_package(std::string_view package, std::string_view passphrase);

}  // namespace voz::output
