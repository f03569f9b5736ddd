// The sealed package: header checks in their order, tampering, other Argon2 costs and the
// caps on what a header may ask for.
#include <gtest/gtest.h>

#include "output/export_encryption.hpp"

namespace voz::output {
namespace {

// Writes v over four existing bytes, highest byte first, the order the header uses: 15 becomes 00
// 00 00 0F. The string isn't grown, so at + 4 must lie within it.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
}

// Memory in KiB, then passes, then lanes. 64 KiB is above the minimum of 8 per lane even for the
// five-lane case below (40), so that case fails on the lane cap alone.
const ArgonParams kCheap{64, 1, 1};  // keeps the tests fast; the reader takes any valid costs

TEST(ExportEncryption, SealAndOpen) {
  const std::string archive = "\x1f\x8b\x08 some archive bytes";
  auto a = encrypt_export_package(archive, "correct horse");
  auto b = encrypt_export_package(archive, "correct horse");
  ASSERT_TRUE(a.ok() && b.ok());
  // 81 bytes come before the ciphertext (41 fixed, 16 of salt, 24 of nonce) and the 16-byte tag
  // follows it: 97 in all.
  EXPECT_EQ(a->size(), archive.size() + 97);
  EXPECT_EQ(a->size(), b->size());
  EXPECT_NE(*a, *b);  // fresh salt and nonce every time
  // The length is passed explicitly because the magic ends in a zero byte, where a plain C string
  // would stop.
  EXPECT_EQ(a->substr(0, 14), std::string("VOZODODER-ENC\0", 14));
  // Version, kdf and cipher are one byte each, then come two 16-bit lengths: 0x0010 is 16 for the
  // salt, 0x0018 is 24 for the nonce.
  EXPECT_EQ(a->substr(14, 7), std::string("\x01\x01\x01\x00\x10\x00\x18", 7));
  // The default costs: 0x00010000 is 65536 KiB, or 64 MiB, then 3 passes and 1 lane.
  EXPECT_EQ(a->substr(29, 12), std::string("\x00\x01\x00\x00\x00\x00\x00\x03\x00\x00\x00\x01", 12));
  EXPECT_EQ(*decrypt_export_package(*a, "correct horse"), archive);
  EXPECT_EQ(decrypt_export_package(*a, "wrong horse").error(), kDecryptFailedText);
  // an empty passphrase is a passphrase to the package itself
  auto empty = encrypt_export_package(archive, "", kCheap);
  EXPECT_EQ(*decrypt_export_package(*empty, ""), archive);
}

TEST(ExportEncryption, HeaderChecks) {
  auto sealed = encrypt_export_package("archive", "pw", kCheap);
  ASSERT_TRUE(sealed.ok());
  const std::string good = *sealed;
  // Each case damages one sealed package and names the error expected. Costs within the caps but
  // different from the writer's pass the header checks and derive another key, so they end in the
  // decryption error, not the parameter one.
  const struct {
    const char* name;
    std::function<void(std::string&)> damage;
    std::string_view error;
  } cases[] = {
      {"short", [](std::string& s) { s.resize(40); }, kBadHeaderText},
      {"magic", [](std::string& s) { s[0] = 'X'; }, kBadHeaderText},
      {"version before length",
       [](std::string& s) {
         // Two faults at once: the version error must win over the cut, which leaves just 3 bytes
         // of the nonce.
         s[14] = 2;
         s.resize(60);
       },
       kBadVersionText},
      {"kdf", [](std::string& s) { s[15] = 2; }, kBadKdfText},
      {"cipher", [](std::string& s) { s[16] = 9; }, kBadCipherText},
      {"salt length", [](std::string& s) { s[18] = 15; }, kBadParametersText},
      {"length one more", [](std::string& s) { s[28] = static_cast<char>(s[28] + 1); }, kBadHeaderText},
      {"length overflow",
       [](std::string& s) {
         // The stored length becomes 2^64 - 1. Adding the 81 bytes before the ciphertext in 64
         // bits would wrap to 80, so a wrapped sum must not pass as a plausible size.
         for (int i = 21; i < 29; ++i) s[i] = '\xff';
       },
       kBadHeaderText},
      {"no lanes", [](std::string& s) { put32(s, 37, 0); }, kBadParametersText},
      {"no passes", [](std::string& s) { put32(s, 33, 0); }, kBadParametersText},
      {"memory below 8 per lane",
       [](std::string& s) {
         // Two lanes need at least 16 KiB, so 15 is one short.
         put32(s, 29, 15);
         put32(s, 37, 2);
       },
       kBadParametersText},
      {"memory over the cap", [](std::string& s) { put32(s, 29, 0xFFFFFFFF); }, kBadParametersText},
      {"passes over the cap", [](std::string& s) { put32(s, 33, 1'000'000); }, kBadParametersText},
      {"lanes over the cap",
       [](std::string& s) {
         put32(s, 29, 1 << 20);
         put32(s, 37, 0xFFFFFF);
       },
       kBadParametersText},
      // the caps sit near the writer's own costs (64 MiB, 3 passes, 1 lane)
      {"memory just over 256 MiB", [](std::string& s) { put32(s, 29, 256 * 1024 + 1); }, kBadParametersText},
      {"a gibibyte of memory", [](std::string& s) { put32(s, 29, 1024 * 1024); }, kBadParametersText},
      {"eleven passes", [](std::string& s) { put32(s, 33, 11); }, kBadParametersText},
      {"five lanes", [](std::string& s) { put32(s, 37, 5); }, kBadParametersText},
      {"ten passes are still read", [](std::string& s) { put32(s, 33, 10); }, kDecryptFailedText},
      {"four lanes are still read", [](std::string& s) { put32(s, 37, 4); }, kDecryptFailedText},
      {"ciphertext byte", [](std::string& s) { s[85] ^= 1; }, kDecryptFailedText},
      {"salt byte", [](std::string& s) { s[41] ^= 1; }, kDecryptFailedText},
      {"nonce byte", [](std::string& s) { s[57] ^= 1; }, kDecryptFailedText},
      {"other valid costs", [](std::string& s) { put32(s, 33, 2); }, kDecryptFailedText},
      {"shorter than the tag",
       [](std::string& s) {
         // Ten bytes can't hold the 16-byte tag. The length field is rewritten to 10 to match, so
         // the header checks pass and the failure comes from opening.
         s.resize(81 + 10);
         s[28] = 10;
         for (int i = 21; i < 28; ++i) s[i] = 0;
       },
       kDecryptFailedText},
  };
  for (const auto& c : cases) {
    // A fresh copy keeps one case's damage out of the next.
    std::string s = good;
    c.damage(s);
    auto r = decrypt_export_package(s, "pw");
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(ExportEncryption, SeveralLanesOpenThroughArgon2) {
  // 16 KiB is exactly the minimum for two lanes, so this also tests the lower bound from its valid
  // side.
  auto sealed = encrypt_export_package("archive", "pw", ArgonParams{16, 1, 2});
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_EQ(sealed->substr(29, 12), std::string("\x00\x00\x00\x10\x00\x00\x00\x01\x00\x00\x00\x02", 12));
  EXPECT_EQ(*decrypt_export_package(*sealed, "pw"), "archive");
  EXPECT_EQ(decrypt_export_package(*sealed, "pW").error(), kDecryptFailedText);
}

}  // namespace
}  // namespace voz::output
