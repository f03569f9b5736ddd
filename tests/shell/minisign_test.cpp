/*
 * Checks minisign verification against signatures that TestSigner makes on the spot with fresh
 * keys. The tests go from verifying a whole file in memory, through the ways in which a file, key
 * or comment can fail to match, to the separate steps that work from a BLAKE2b-512 hash of the
 * file. Several refusals are also compared by their error text, so that one given for another
 * reason does not pass.
 */
#include <gtest/gtest.h>

#include "app/shell/logic/minisign.hpp"
#include "tests/shell/test_support.hpp"

using namespace voz;
namespace ms = voz::shell::minisign;

namespace {
// The literal is split after \x7f because a hex escape takes in the hex digits that follow it, and
// E is one. The length 24 is 1 + 23 characters without the closing NUL, which makes 5024 bytes
// with the fill.
const std::string kBuild = std::string(
                               "\x7f"
                               "ELF fake program bytes\n",
                               24) +
                           std::string(5000, 'x');
}

TEST(Minisign, AcceptsGoodSignaturesInBothForms) {
  voz::testing::TestSigner signer;
  for (bool prehashed : {true, false}) {
    const std::string sig = signer.sign(kBuild, prehashed);
    // key as the configuration holds it, as the file text and as the bare key line
    const std::string key_line = signer.public_key_file().substr(signer.public_key_file().find('\n') + 1);
    for (const std::string& key : {signer.public_key_setting(), signer.public_key_file(), key_line}) {
      auto ok = ms::verify(key, sig, kBuild);
      EXPECT_TRUE(ok) << (prehashed ? "ED" : "Ed") << ": " << (ok ? "" : ok.error());
    }
    // the signature as its text or as Base64 of its text
    EXPECT_TRUE(ms::verify(signer.public_key_setting(), voz::testing::to_base64(sig), kBuild));
  }
  auto parsed = ms::parse_signature(signer.sign(kBuild));
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->prehashed);
  EXPECT_EQ(parsed->trusted_comment, "timestamp:1778524635\tfile:vozododer");
  EXPECT_EQ(ms::key_id_hex(parsed->key_id), signer.key_id_hex());
}

TEST(Minisign, RefusesChangedFilesForgedCommentsAndOtherKeys) {
  voz::testing::TestSigner signer, other;
  const std::string sig = signer.sign(kBuild);

  std::string changed = kBuild;
  // One flipped bit, with the length unchanged, must break both the prehashed and the legacy
  // signature.
  changed[100] ^= 1;
  auto bad = ms::verify(signer.public_key_setting(), sig, changed);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "The signature does not match the file.");
  EXPECT_FALSE(ms::verify(signer.public_key_setting(), signer.sign(kBuild, false), changed));
  EXPECT_FALSE(ms::verify(signer.public_key_setting(), sig, kBuild + "\n"));

  // a different key: its id differs
  auto wrong = ms::verify(other.public_key_setting(), sig, kBuild);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("different key"), std::string::npos) << wrong.error();

  // a different key that claims the same id still fails on the signature itself
  voz::testing::TestSigner impostor;
  std::memcpy(impostor.key_id, signer.key_id, 8);
  auto forged = ms::verify(signer.public_key_setting(), impostor.sign(kBuild), kBuild);
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error(), "The signature does not match the file.");

  // the trusted comment is covered by the global signature
  std::string edited = sig;
  auto at = edited.find("timestamp:1778524635");
  // Both texts are 20 characters long. The signature over the file still matches, so only the
  // global signature can expose the edit.
  edited.replace(at, 20, "timestamp:9999999999");
  auto comment = ms::verify(signer.public_key_setting(), edited, kBuild);
  ASSERT_FALSE(comment);
  EXPECT_NE(comment.error().find("trusted comment"), std::string::npos);
}

TEST(Minisign, RefusesUnreadableKeysAndSignatures) {
  voz::testing::TestSigner signer;
  const std::string sig = signer.sign(kBuild);
  // The last two keys pass the outer Base64 step and fail later: one has no key line, the other
  // has a line of only 5 bytes where algorithm, id and key take 2 + 8 + 32 = 42.
  for (const std::string& key :
       {std::string(""), std::string("not a key"), voz::testing::to_base64("untrusted comment: x\n"),
        voz::testing::to_base64("untrusted comment: x\nRWQAAAA=\n")})
    EXPECT_FALSE(ms::parse_public_key(key)) << key;
  std::string truncated = sig.substr(0, sig.find("trusted comment:"));
  std::string unknown_alg = sig;
  // The second Base64 character holds the last two bits of E and the first four of D. U (010100)
  // becomes X (010111), so E stays and D (0x44) turns into t (0x74).
  unknown_alg[unknown_alg.find('\n') + 2] = 'X';  // second byte of "ED" inside the Base64 text
  for (const std::string& s :
       {std::string(""), truncated, std::string("untrusted comment: x\n!!!\ntrusted comment: y\nAAAA\n")})
    EXPECT_FALSE(ms::parse_signature(s)) << s;
  EXPECT_FALSE(ms::verify(signer.public_key_setting(), unknown_alg, kBuild));
}

TEST(Minisign, HashOfAStreamedFileAndTrustedCommentFields) {
  voz::testing::TestSigner signer, other;
  auto key = ms::parse_public_key(signer.public_key_setting());
  ASSERT_TRUE(key);
  ms::Blake2b512 hash{};
  // The same unkeyed hash that TestSigner::sign makes for the prehashed form, so it must equal
  // what was signed.
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(kBuild.data()), kBuild.size(),
                     nullptr, 0);
  auto sig = ms::parse_signature(signer.sign(kBuild, true, "timestamp:1\tfile:vozododer\tversion:26.6.1"));
  ASSERT_TRUE(sig);
  EXPECT_TRUE(ms::verify_hash(*key, *sig, hash));
  EXPECT_TRUE(ms::verify_trusted_comment(*key, *sig));
  ms::Blake2b512 changed = hash;
  changed[0] ^= 1;
  EXPECT_FALSE(ms::verify_hash(*key, *sig, changed));
  // a legacy signature covers the file, not its hash
  auto legacy = ms::parse_signature(signer.sign(kBuild, false));
  ASSERT_TRUE(legacy);
  EXPECT_FALSE(ms::verify_hash(*key, *legacy, hash));
  // a comment whose global signature is another key's
  auto foreign = ms::parse_signature(other.sign(kBuild, true, "version:26.6.1"));
  ASSERT_TRUE(foreign);
  // With the ids made equal, the refusal has to come from the global signature and not from
  // comparing ids.
  std::memcpy(foreign->key_id.data(), key->key_id.data(), 8);
  EXPECT_FALSE(ms::verify_trusted_comment(*key, *foreign));

  // A name counts only where a field begins: at the start, or after a tab or space. In
  // "file:version:26.6.1" the word belongs to the value of file, "subversion" is another name, and
  // "version:" without a value counts as none.
  struct Case {
    const char* comment;
    const char* version;  // nullptr: none
  } cases[] = {
      {"timestamp:1\tfile:vozododer\tversion:26.6.1", "26.6.1"},
      {"version:27.0.0 timestamp:1", "27.0.0"},
      {"timestamp:1\tfile:vozododer", nullptr},
      {"timestamp:1\tfile:version:26.6.1", nullptr},
      {"subversion:1.0", nullptr},
      {"version:", nullptr},
  };
  for (const auto& c : cases) {
    auto v = ms::trusted_comment_field(c.comment, "version");
    if (c.version) {
      ASSERT_TRUE(v) << c.comment;
      EXPECT_EQ(*v, c.version);
    } else {
      EXPECT_FALSE(v) << c.comment;
    }
  }
}
