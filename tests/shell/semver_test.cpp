/*
 * Pins the order in which compare_versions puts two versions, and the texts that parse_semver
 * refuses. Each pair is compared in both directions, so a result that is right only one way round
 * fails.
 */
#include <gtest/gtest.h>

#include "app/shell/logic/semver.hpp"

using namespace voz;

TEST(SemVer, OrdersVersionsByPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"26.5.11-2", "26.5.11-2", 0},
      {"26.5.11", "26.5.11-2", 1},  // a release follows its pre-releases
      {"26.5.11-3", "26.5.11-2", 1},
      {"26.5.11-10", "26.5.11-9", 1},  // numeric identifiers compare as numbers
      {"26.5.12-1", "26.5.11-2", 1},
      {"26.6.1", "26.5.11-2", 1},
      {"27.0.0", "26.12.31", 1},
      {"26.5.9", "26.5.11-2", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numbers before words
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0+build.5", "1.0.0+build.9", 0},  // build metadata is ignored
      {"10.0.0", "9.99.99", 1},
  };
  for (const auto& c : cases) {
    auto r = shell::compare_versions(c.a, c.b);
    ASSERT_TRUE(r) << c.a << " vs " << c.b << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.a << " vs " << c.b;
    // Swapped arguments must flip the sign: 26.5.9 against 26.5.11-2 gives -1, so the reverse
    // gives 1, and equal versions give 0 both ways.
    auto back = shell::compare_versions(c.b, c.a);
    EXPECT_EQ(*back, -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(SemVer, RefusesTextsThatAreNotVersions) {
  // Leading zeros are refused in the main numbers (26.05.11) and in a numeric pre-release part
  // (26.5.11-01).
  for (const char* bad : {"", "26.5", "26.5.11.1", "v26.5.11", "26.05.11", "26.5.x", "26.5.11-", "26.5.11-01",
                          "26.5.11+", "26..11", "-1.0.0", "1.0.0-a b", "latest"}) {
    auto r = shell::parse_semver(bad);
    EXPECT_FALSE(r) << bad;
    if (!r) {
      EXPECT_EQ(r.error(), std::string("Invalid version: ") + bad);
    }
  }
}
