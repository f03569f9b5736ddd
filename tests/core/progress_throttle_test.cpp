// Progress pacing on a clock the test moves: one report per interval, the final one always,
// nothing counted lost.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/progress_throttle.hpp"

namespace voz::core {
namespace {

using namespace std::chrono_literals;

TEST(ProgressThrottle, OneReportPerIntervalAndTheLastAlways) {
  auto now = std::chrono::steady_clock::time_point{};
  ProgressThrottle throttle(75ms, [&] { return now; });
  struct Step {
    std::chrono::milliseconds advance;
    bool final;
    bool due;
  };
  const std::vector<Step> steps = {
      {0ms, false, true},    // the first report goes at once
      {10ms, false, false},  // then waits out the interval
      {64ms, false, false},  // 74 ms after it
      {1ms, false, true},    // 75 ms
      {1ms, true, true},     // the last item's report is never held back
      {1ms, false, false},   // and it starts a new interval
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    now += steps[i].advance;
    EXPECT_EQ(throttle.due(steps[i].final), steps[i].due) << "step " << i;
  }

  // an opening event sent by other means holds the first per-item report back
  ProgressThrottle opened(75ms, [&] { return now; });
  opened.reported();
  EXPECT_FALSE(opened.due());
  now += 75ms;
  EXPECT_TRUE(opened.due());
}

TEST(ProgressThrottle, CountsEverythingAcrossHeldBackReports) {
  auto now = std::chrono::steady_clock::time_point{};
  ProgressThrottle throttle(75ms, [&] { return now; });
  std::uint64_t reported = 0, reports = 0;
  for (int i = 0; i < 1000; ++i) {
    now += 1ms;
    if (std::uint64_t n = throttle.add(3)) {
      reported += n;
      ++reports;
    }
  }
  reported += throttle.flush();
  EXPECT_EQ(reported, 3000u);
  EXPECT_EQ(reports, 14u);  // at 1, 76, 151, ..., 976 ms
  EXPECT_EQ(throttle.flush(), 0u);
}

}  // namespace
}  // namespace voz::core
