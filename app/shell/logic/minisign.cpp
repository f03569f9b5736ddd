#include "app/shell/logic/minisign.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

#include <sodium.h>

namespace voz::shell::minisign {

namespace {

bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool base64_decode(std::string_view text, std::vector<unsigned char>& out) {
  out.assign(text.size(), 0);
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  out.resize(len);
  return true;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The text itself when it looks like a minisign file, else its Base64 decoding.
bool file_text(std::string_view text, std::string& out) {
  text = trim(text);
  if (text.substr(0, kUntrusted.size()) == kUntrusted) {
    out = std::string(text);
    return true;
  }
  std::vector<unsigned char> bytes;
  if (!base64_decode(text, bytes)) return false;
  out.assign(bytes.begin(), bytes.end());
  return std::string_view(out).substr(0, kUntrusted.size()) == kUntrusted;
}

}  // namespace

std::string key_id_hex(const std::array<unsigned char, 8>& id) {
  // minisign reads the 8 bytes as a little-endian number
  char buf[17];
  for (int i = 0; i < 8; ++i) std::snprintf(buf + 2 * i, 3, "%02X", id[7 - i]);
  return std::string(buf, 16);
}

Result<PublicKey> parse_public_key(std::string_view text) {
  if (!sodium_ready()) return err("The signature library could not be initialised.");
  std::string file;
  std::string_view key_line;
  if (file_text(text, file)) {
    auto lines = lines_of(file);
    if (lines.size() < 2) return err("Invalid public key: the key line is missing.");
    key_line = trim(lines[1]);
  } else {
    key_line = trim(text);
  }
  std::vector<unsigned char> raw;
  if (!base64_decode(key_line, raw) || raw.size() != 42) return err("Invalid public key: the key is not readable.");
  if (raw[0] != 'E' || raw[1] != 'd') return err("Invalid public key: unsupported signature algorithm.");
  PublicKey k;
  std::memcpy(k.key_id.data(), raw.data() + 2, 8);
  std::memcpy(k.key.data(), raw.data() + 10, 32);
  return k;
}

Result<Signature> parse_signature(std::string_view text) {
  if (!sodium_ready()) return err("The signature library could not be initialised.");
  std::string file;
  if (!file_text(text, file)) return err("Invalid signature: not a minisign signature.");
  auto lines = lines_of(file);
  if (lines.size() < 4) return err("Invalid signature: the signature file is incomplete.");
  std::vector<unsigned char> raw;
  if (!base64_decode(trim(lines[1]), raw) || raw.size() != 74)
    return err("Invalid signature: the signature is not readable.");
  Signature s;
  if (raw[0] == 'E' && raw[1] == 'd')
    s.prehashed = false;
  else if (raw[0] == 'E' && raw[1] == 'D')
    s.prehashed = true;
  else
    return err("Invalid signature: unsupported signature algorithm.");
  std::memcpy(s.key_id.data(), raw.data() + 2, 8);
  std::memcpy(s.signature.data(), raw.data() + 10, 64);
  if (lines[2].substr(0, kTrusted.size()) != kTrusted) return err("Invalid signature: the trusted comment is missing.");
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::vector<unsigned char> global;
  if (!base64_decode(trim(lines[3]), global) || global.size() != 64)
    return err("Invalid signature: the global signature is not readable.");
  std::memcpy(s.global_signature.data(), global.data(), 64);
  return s;
}

namespace {

Status check_key_id(const PublicKey& key, const Signature& sig) {
  if (!sodium_ready()) return err("The signature library could not be initialised.");
  if (sig.key_id != key.key_id)
    return err("The signature was made with a different key (key id " + key_id_hex(sig.key_id) + ", expected " +
               key_id_hex(key.key_id) + ").");
  return ok_status();
}

Status check_global(const PublicKey& key, const Signature& sig) {
  std::string global_message(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global_message += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(),
                                  key.key.data()) != 0)
    return err("The signature's trusted comment does not match its global signature.");
  return ok_status();
}

}  // namespace

Status verify_trusted_comment(const PublicKey& key, const Signature& sig) {
  VOZ_CHECK(check_key_id(key, sig));
  return check_global(key, sig);
}

Status verify_hash(const PublicKey& key, const Signature& sig, const Blake2b512& file_hash) {
  VOZ_CHECK(check_key_id(key, sig));
  if (!sig.prehashed) return err("The signature covers the whole file rather than its hash.");
  if (crypto_sign_verify_detached(sig.signature.data(), file_hash.data(), file_hash.size(), key.key.data()) != 0)
    return err("The signature does not match the file.");
  return check_global(key, sig);
}

Status verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  VOZ_CHECK(check_key_id(key, sig));
  int rc;
  if (sig.prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size(), key.key.data());
  }
  if (rc != 0) return err("The signature does not match the file.");
  return check_global(key, sig);
}

std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name) {
  std::size_t start = 0;
  while (start <= comment.size()) {
    std::size_t end = comment.find_first_of("\t ", start);
    std::string_view field =
        comment.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (field.size() > name.size() + 1 && field.substr(0, name.size()) == name && field[name.size()] == ':')
      return std::string(field.substr(name.size() + 1));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

Status verify(std::string_view public_key_text, std::string_view signature_text, std::string_view data) {
  VOZ_TRY(key, parse_public_key(public_key_text));
  VOZ_TRY(sig, parse_signature(signature_text));
  return verify(key, sig, data);
}

}  // namespace voz::shell::minisign
