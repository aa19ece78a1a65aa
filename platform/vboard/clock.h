// The board's virtual millisecond clock.
//
// Sleep(n) advances it by n. GetTickCount answers the current time and then advances it by
// one millisecond, so a spin-wait on it ends after the same number of calls in every run.
// Devices schedule work on it (a firmware that holds a lock for 5 ms) by reading now(), or,
// when nothing of theirs is touched meanwhile, by watching it: a watcher runs after every
// advance with the new time.
//
// Time is bounded, so that no device's deadline (now + a duration) wraps around and loops: a
// profile starts the clock at most at kMaxStartMs (2^53 ms, some 285,000 years, exact in any
// JSON reader) and a saved position is at most kMaxMs (2^62 ms). Between the two lie 2^62 ms
// that no run can use up (an advance is at most 2^32 ms), so the clock itself never stops:
// a spin-wait on GetTickCount always ends.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vboard {

class Clock {
 public:
  using Watcher = std::function<void(uint64_t now_ms)>;
  static constexpr uint64_t kMaxStartMs = uint64_t{1} << 53;
  static constexpr uint64_t kMaxMs = uint64_t{1} << 62;

  uint64_t now() const { return now_ms_; }
  void sleep(uint32_t ms) {
    now_ms_ += ms;
    notify();
  }
  uint32_t tick() {
    const uint32_t t = static_cast<uint32_t>(now_ms_++);
    notify();
    return t;
  }
  // `ms` at most kMaxMs (checked where it is read).
  void set(uint64_t ms) {
    now_ms_ = ms;
    notify();
  }
  // Watchers live as long as the board's devices, which register them in attach().
  void watch(Watcher watcher) { watchers_.push_back(std::move(watcher)); }

 private:
  void notify() {
    for (const Watcher& w : watchers_) w(now_ms_);
  }

  uint64_t now_ms_ = 0;
  std::vector<Watcher> watchers_;
};

}  // namespace vboard
