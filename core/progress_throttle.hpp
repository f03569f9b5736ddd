// Paces progress reports of a long operation: at most one per interval, so a fast loop does
// not flood the page, with nothing counted lost and the final report always sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace voz::core {

// The pace of progress events the page receives.
inline constexpr std::chrono::milliseconds kProgressInterval{75};

class ProgressThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit ProgressThrottle(
      std::chrono::milliseconds interval = kProgressInterval,
      Clock now = [] { return std::chrono::steady_clock::now(); })
      : interval_(interval), now_(std::move(now)) {}

  // Whether a report may go out now: the first at once, then one per interval. A `final`
  // report (the one for the last item) always goes.
  bool due(bool final = false) {
    const auto now = now_();
    if (!final && last_ && now - *last_ < interval_) return false;
    last_ = now;
    return true;
  }
  // Notes a report sent by other means (a stage's opening event): the next one waits an interval.
  void reported() { last_ = now_(); }

  // Counts an amount done (bytes, files); answers what to report now (everything counted since
  // the last report) or 0 while the interval runs.
  std::uint64_t add(std::uint64_t amount) {
    pending_ += amount;
    return due() ? std::exchange(pending_, 0) : 0;
  }
  // What was counted but not yet reported, for the closing report.
  std::uint64_t flush() { return std::exchange(pending_, 0); }

 private:
  std::chrono::milliseconds interval_;
  Clock now_;
  std::optional<std::chrono::steady_clock::time_point> last_;
  std::uint64_t pending_ = 0;
};

}  // namespace voz::core
