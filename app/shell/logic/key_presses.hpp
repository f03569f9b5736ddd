// The key presses the web view is handed, each counted once. A press the page leaves unhandled
// is given back to the window, which hands the same press (same time, same key) to the web
// view again; counting it twice would have the page wait for a key that never comes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace voz::shell {

class KeyPresses {
 public:
  // Counts the press unless it is one of the recent presses already counted.
  void press(std::uint32_t time, std::uint16_t keycode);
  unsigned long count() const { return count_; }
  void reset();

 private:
  struct Press {
    std::uint32_t time = 0;
    std::uint16_t keycode = 0;
  };
  // a press comes back once the page has answered for it, after at most a few later presses
  std::array<Press, 32> recent_{};
  std::size_t kept_ = 0, next_ = 0;
  unsigned long count_ = 0;
};

}  // namespace voz::shell
