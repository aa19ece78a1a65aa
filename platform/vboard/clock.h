// The board's virtual millisecond clock.
//
// Sleep(n) advances it by n. GetTickCount answers the current time and then advances it by
// one millisecond, so a spin-wait on it ends after the same number of calls in every run.
// Devices schedule work on it (a firmware that holds a lock for 5 ms) by reading now().
#pragma once

#include <cstdint>

namespace vboard {

class Clock {
 public:
  uint64_t now() const { return now_ms_; }
  void sleep(uint32_t ms) { now_ms_ += ms; }
  uint32_t tick() { return static_cast<uint32_t>(now_ms_++); }
  void set(uint64_t ms) { now_ms_ = ms; }

 private:
  uint64_t now_ms_ = 0;
};

}  // namespace vboard
