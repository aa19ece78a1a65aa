// The board's virtual millisecond clock.
//
// Sleep(n) advances it by n. GetTickCount answers the current time and then advances it by
// one millisecond, so a spin-wait on it ends after the same number of calls in every run.
// Devices schedule work on it (a firmware that holds a lock for 5 ms) by reading now(), or,
// when nothing of theirs is touched meanwhile, by watching it: a watcher runs after every
// advance with the new time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vboard {

class Clock {
 public:
  using Watcher = std::function<void(uint64_t now_ms)>;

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
