#include "app/shell/logic/key_presses.hpp"

namespace voz::shell {

void KeyPresses::press(std::uint32_t time, std::uint16_t keycode) {
  for (std::size_t i = 0; i < kept_; ++i)
    if (recent_[i].time == time && recent_[i].keycode == keycode) return;
  recent_[next_] = {time, keycode};
  next_ = (next_ + 1) % recent_.size();
  if (kept_ < recent_.size()) ++kept_;
  ++count_;
}

void KeyPresses::reset() {
  kept_ = next_ = 0;
  count_ = 0;
}

}  // namespace voz::shell
