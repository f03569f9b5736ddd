// Verification of minisign signatures (Ed25519) with libsodium.
//
// Public key file: a comment line and the Base64 of "Ed" + 8-byte key id + 32-byte key.
// Signature file: an untrusted comment line; the Base64 of the algorithm ("Ed": the file itself
// is signed; "ED": its BLAKE2b-512 hash is signed) + key id + 64-byte signature; a line
// "trusted comment: <text>"; and the Base64 of the global signature over the signature bytes
// followed by the trusted comment text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace voz::shell::minisign {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// Accepts the key file's text, the Base64 of that text (how the configuration holds it), or
// the key line alone.
Result<PublicKey> parse_public_key(std::string_view text);
// Accepts the signature file's text or the Base64 of that text.
Result<Signature> parse_signature(std::string_view text);

// The key id as minisign prints it (16 upper-case hexadecimal digits).
std::string key_id_hex(const std::array<unsigned char, 8>& id);

// Succeeds only when the key ids match, the signature covers `data` and the global signature
// covers the trusted comment.
Status verify(const PublicKey& key, const Signature& sig, std::string_view data);
Status verify(std::string_view public_key_text, std::string_view signature_text, std::string_view data);

// The BLAKE2b-512 hash of a file, which a prehashed ("ED") signature covers.
using Blake2b512 = std::array<unsigned char, 64>;
// The same checks for a prehashed signature, given the hash of the file (computed while the
// file streams past); a legacy signature over the whole file is refused here.
Status verify_hash(const PublicKey& key, const Signature& sig, const Blake2b512& file_hash);

// Only the key id and the global signature: the trusted comment is authentic, whatever file
// the signature covers.
Status verify_trusted_comment(const PublicKey& key, const Signature& sig);

// The value of one "name:value" field of a trusted comment (fields are separated by tabs, as
// minisign writes them, or spaces); none when absent.
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name);

}  // namespace voz::shell::minisign
