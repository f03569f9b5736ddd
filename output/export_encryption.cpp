/*
 * Turns the bytes of an archive into a passphrase-protected package and back, wholly in memory.
 * Encryption draws a random salt and nonce, derives a key with Argon2id, writes a header and
 * appends the XChaCha20-Poly1305 ciphertext with its tag. The header carries the salt, nonce and
 * Argon2 costs, so decryption needs only the passphrase besides the package. Decryption checks the
 * header before it pays for the key derivation, and releases plaintext only if the tag matches.
 */
#include "output/export_encryption.hpp"

#include <argon2.h>
#include <sodium.h>

#include <array>
#include <mutex>

namespace voz::output {

namespace {

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;  // 24
constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;     // 32
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;       // 16
// These sizes are part of the stored format: the decoder reads the salt at 41 and the nonce at 57,
// which is 41 + 16.
static_assert(kNonceSize == 24 && kKeySize == 32 && kTagSize == 16);

bool sodium_ready() {
  // The static runs sodium_init once, even with concurrent first calls. It returns 1 when the
  // library was already initialised, so any non-negative result counts as success.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Writes the low `width` bytes, highest first: 16 with width 2 becomes 00 10.
void put_be(std::string& out, std::uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Does no bounds check, so the caller must ensure that at + width fits in `s`. The unsigned cast
// stops bytes of 0x80 and above from sign-extending over the higher bits.
std::uint64_t get_be(std::string_view s, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// A key buffer wiped when it goes, whatever way the function leaves.
struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

// Returns false when the library refuses the costs or cannot get the memory. `salt` must point to
// kSaltSize bytes.
bool derive_key(Key& key, std::string_view passphrase, const unsigned char* salt, const ArgonParams& p) {
  if (p.lanes == 1) {
    // libsodium's Argon2id is single-lane; its memory limit is in bytes.
    return crypto_pwhash(key.bytes.data(), key.bytes.size(), passphrase.data(), passphrase.size(), salt, p.passes,
                         static_cast<std::size_t>(p.memory_kib) * 1024, crypto_pwhash_ALG_ARGON2ID13) == 0;
  }
  // More than one lane needs the argon2 library, which takes the memory in KiB, unlike the call
  // above.
  return argon2id_hash_raw(p.passes, p.memory_kib, p.lanes, passphrase.data(), passphrase.size(), salt, kSaltSize,
                           key.bytes.data(), key.bytes.size()) == ARGON2_OK;
}

}  // namespace

// Looks at the magic prefix only; a true result does not mean the rest of the header is valid.
bool is_encrypted_export(std::string_view bytes) {
  return bytes.size() >= kEncryptedExportMagic.size() &&
         bytes.substr(0, kEncryptedExportMagic.size()) == kEncryptedExportMagic;
}

Result<std::string> encrypt_export_package(std::string_view archive, std::string_view passphrase) {
  return encrypt_export_package(archive, passphrase, ArgonParams{});
}

Result<std::string> encrypt_export_package(std::string_view archive, std::string_view passphrase,
                                           const ArgonParams& params) {
  if (!sodium_ready()) return err(std::string(kEncryptFailedText));
  unsigned char salt[kSaltSize];
  unsigned char nonce[kNonceSize];
  randombytes_buf(salt, sizeof salt);
  randombytes_buf(nonce, sizeof nonce);
  Key key;
  if (!derive_key(key, passphrase, salt, params)) return err(std::string(kBadParametersText));

  // The tag is appended to the ciphertext, so a 100-byte archive gives 116.
  const std::uint64_t cipher_len = static_cast<std::uint64_t>(archive.size()) + kTagSize;
  std::string out;
  out.reserve(kEncryptedExportHeaderSize + cipher_len);
  out.append(kEncryptedExportMagic);
  out.push_back(1);  // format version
  out.push_back(1);  // Argon2id
  out.push_back(1);  // XChaCha20-Poly1305
  put_be(out, kSaltSize, 2);
  put_be(out, kNonceSize, 2);
  put_be(out, cipher_len, 8);
  // The costs are stored because decryption must repeat the derivation with the same values to
  // reach the same key.
  put_be(out, params.memory_kib, 4);
  put_be(out, params.passes, 4);
  put_be(out, params.lanes, 4);
  out.append(reinterpret_cast<const char*>(salt), kSaltSize);
  out.append(reinterpret_cast<const char*>(nonce), kNonceSize);
  // Sized before the data pointer is taken, since the cipher writes straight into the string
  // behind the header.
  out.resize(kEncryptedExportHeaderSize + cipher_len);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          reinterpret_cast<unsigned char*>(out.data() + kEncryptedExportHeaderSize), &written,
          reinterpret_cast<const unsigned char*>(archive.data()), archive.size(), nullptr, 0, nullptr, nonce,
          key.bytes.data()) != 0 ||
      written != cipher_len)
    return err(std::string(kEncryptFailedText));
  return out;
}

Result<std::string> decrypt_export_package(std::string_view pkg, std::string_view passphrase) {
  // The fixed fields end at 37 + 4 = 41, so this test keeps all the header reads below in bounds.
  if (pkg.size() < 41 || !is_encrypted_export(pkg)) return err(std::string(kBadHeaderText));
  if (pkg[14] != 1) return err(std::string(kBadVersionText));
  if (pkg[15] != 1) return err(std::string(kBadKdfText));
  if (pkg[16] != 1) return err(std::string(kBadCipherText));
  if (get_be(pkg, 17, 2) != kSaltSize || get_be(pkg, 19, 2) != kNonceSize) return err(std::string(kBadParametersText));
  const std::uint64_t cipher_len = get_be(pkg, 21, 8);
  // The first test keeps the sum from wrapping. The second demands the exact length, so truncated
  // packages and trailing bytes are both refused.
  if (cipher_len > UINT64_MAX - kEncryptedExportHeaderSize || cipher_len + kEncryptedExportHeaderSize != pkg.size())
    return err(std::string(kBadHeaderText));
  ArgonParams p;
  p.memory_kib = static_cast<std::uint32_t>(get_be(pkg, 29, 4));
  p.passes = static_cast<std::uint32_t>(get_be(pkg, 33, 4));
  p.lanes = static_cast<std::uint32_t>(get_be(pkg, 37, 4));
  // Argon2 needs at least 8 KiB per lane: 4 lanes with 31 KiB are refused, with 32 accepted.
  if (p.lanes < 1 || p.lanes > 0xFFFFFF || p.passes == 0 || p.memory_kib < 8 ||
      static_cast<std::uint64_t>(p.memory_kib) < 8ull * p.lanes)
    return err(std::string(kBadParametersText));
  // The costs come from the package itself, so they are capped before they can decide how much
  // memory and time the derivation takes.
  if (p.memory_kib > kMaxArgonMemoryKib || p.passes > kMaxArgonPasses || p.lanes > kMaxArgonLanes)
    return err(std::string(kBadParametersText));
  if (!sodium_ready()) return err(std::string(kDecryptFailedText));
  const auto* salt = reinterpret_cast<const unsigned char*>(pkg.data() + 41);
  const auto* nonce = reinterpret_cast<const unsigned char*>(pkg.data() + 57);
  Key key;
  if (!derive_key(key, passphrase, salt, p)) return err(std::string(kBadParametersText));
  const std::string_view cipher = pkg.substr(kEncryptedExportHeaderSize);
  // Without this, the subtraction below would wrap to a huge size for a ciphertext shorter than
  // its tag.
  if (cipher.size() < kTagSize) return err(std::string(kDecryptFailedText));
  std::string out(cipher.size() - kTagSize, '\0');
  unsigned long long written = 0;
  // A wrong passphrase and altered ciphertext both fail the tag check here, and give the same
  // error.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &written, nullptr,
                                                 reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size(),
                                                 nullptr, 0, nonce, key.bytes.data()) != 0) {
    sodium_memzero(out.data(), out.size());
    return err(std::string(kDecryptFailedText));
  }
  out.resize(written);
  return out;
}

}  // namespace voz::output
