/*
 * Checks the filter that links from outside pass before the program acts on them.
 * accept_deep_links sorts a batch into accepted links and refusal messages, and
 * looks_like_deep_link is the quick test for a single argument. The cases cover length, encoding,
 * control characters, syntax, scheme and the size of a batch.
 */
#include <gtest/gtest.h>

#include "app/shell/logic/deep_link.hpp"

using namespace voz;

TEST(DeepLinks, KeepsWellFormedLinksOfTheSchemeAndSaysWhyOthersAreRefused) {
  const std::string confirm = "vozododer://auth/confirm?token_hash=abc&type=signup";
  // The refusal is a fragment looked for in the message. The bytes c2 9b are valid UTF-8 for a
  // control character above ASCII, so that case gets past the encoding check and must be caught by
  // the next one.
  struct Case {
    std::string link;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {confirm, nullptr},
      {"VOZODODER://auth/confirm", nullptr},
      {"vozododer://auth/" + std::string(5000, 'a'), "bytes was refused"},
      {"vozododer://auth/\xff\xfe", "not valid UTF-8"},
      {"vozododer://auth/a\nb", "control characters"},
      {"vozododer://auth/\x1b[31m", "control characters"},
      {"vozododer://auth/\xc2\x9b", "control characters"},
      {"vozododer://auth/%zz", "not a valid address"},
      {"https://example.org/", "another scheme"},
  };
  for (const auto& c : cases) {
    auto out = shell::accept_deep_links({c.link}, "vozododer");
    if (!c.refusal) {
      // An accepted link is returned as it came; the upper-case scheme is matched but not
      // rewritten.
      EXPECT_EQ(out.accepted, std::vector<std::string>{c.link});
      EXPECT_TRUE(out.refused.empty()) << c.link;
      continue;
    }
    EXPECT_TRUE(out.accepted.empty()) << c.link;
    ASSERT_EQ(out.refused.size(), 1u) << c.link;
    EXPECT_NE(out.refused[0].find(c.refusal), std::string::npos) << out.refused[0];
    // messages are printable and short, whatever the link held
    EXPECT_LT(out.refused[0].size(), 200u);
    // Each byte must lie between 0x20 and 0x7e, so an escape character or a stray 0xff from the
    // link cannot be echoed as it is.
    for (unsigned char ch : out.refused[0]) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << out.refused[0];
  }
}

TEST(DeepLinks, TakesAtMostAFewAtOnce) {
  std::vector<std::string> many;
  for (int i = 0; i < 2000; ++i) many.push_back("vozododer://auth/confirm?n=" + std::to_string(i));
  auto out = shell::accept_deep_links(many, "vozododer");
  ASSERT_EQ(out.accepted.size(), shell::kMaxDeepLinks);
  EXPECT_EQ(out.accepted.front(), many.front());
  ASSERT_EQ(out.refused.size(), 1u);
  // One message stands for the whole rest instead of one per link: 2000 given less 16 taken leaves
  // 1984.
  EXPECT_EQ(out.refused[0], "1984 more deep links were refused (at most 16 are taken at once)");

  EXPECT_TRUE(shell::looks_like_deep_link("vozododer://x", "vozododer"));
  // The scheme is compared without regard to case and must be followed directly by a colon;
  // slashes are not needed. That is why a longer scheme with the same start and the bare word both
  // fail.
  EXPECT_TRUE(shell::looks_like_deep_link("Vozododer:x", "vozododer"));
  EXPECT_FALSE(shell::looks_like_deep_link("vozododer-app://main/", "vozododer"));
  EXPECT_FALSE(shell::looks_like_deep_link("--flag", "vozododer"));
  EXPECT_FALSE(shell::looks_like_deep_link("vozododer", "vozododer"));
}
