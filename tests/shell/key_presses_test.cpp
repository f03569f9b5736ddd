/*
 * Feeds (time, keycode) pairs to KeyPresses and checks how many it counts. A pair that was seen a
 * moment ago must not count again, even when other presses came in between. A reset clears the
 * count together with the remembered pairs, and the count stays right over a long run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "app/shell/logic/key_presses.hpp"

namespace voz::shell {
namespace {

using Presses = std::vector<std::pair<std::uint32_t, std::uint16_t>>;

unsigned long counted(const Presses& presses) {
  KeyPresses keys;
  for (auto [time, keycode] : presses) keys.press(time, keycode);
  return keys.count();
}

TEST(KeyPresses, APressGivenBackIsCountedOnce) {
  struct Case {
    const char* what;
    Presses presses;
    unsigned long expected;
  };
  const Case cases[] = {
      {"each press once", {{100, 38}, {120, 56}, {140, 38}}, 3},
      {"a press given back at once", {{100, 50}, {100, 50}, {120, 56}}, 2},
      // Shift held for a capital: Shift and the letter share the time; Shift comes back last
      {"a press given back after later ones", {{100, 50}, {100, 42}, {101, 30}, {100, 50}, {102, 46}}, 4},
      {"the same key pressed again later", {{100, 38}, {100, 38}, {160, 38}, {160, 38}}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(counted(c.presses), c.expected) << c.what;
}

TEST(KeyPresses, AResetStartsTheCountAgainAndForgetsEarlierPresses) {
  KeyPresses keys;
  keys.press(100, 38);
  keys.press(120, 56);
  keys.reset();
  EXPECT_EQ(keys.count(), 0u);
  // Same time and keycode as the first press above: it would not count if reset had kept the
  // remembered pairs.
  keys.press(100, 38);  // the new page gets this one
  EXPECT_EQ(keys.count(), 1u);
}

TEST(KeyPresses, ManyPressesKeepCountingAfterTheRecentOnesAreForgotten) {
  KeyPresses keys;
  // Each pair goes in twice in a row, so 2000 calls must count as 1000.
  for (std::uint32_t t = 0; t < 1000; ++t) {
    keys.press(t, 38);
    keys.press(t, 38);
  }
  EXPECT_EQ(keys.count(), 1000u);
}

}  // namespace
}  // namespace voz::shell
