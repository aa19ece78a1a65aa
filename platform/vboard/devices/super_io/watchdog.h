// The chip's watchdog timer, on the virtual clock.
//
// Logical device 8: register 0x30 bit 4 enables it, register 0xF9 holds the counter in the
// profile's unit ("watchdog": {"unit_ms": 1000}, seconds by default). Writing a nonzero
// counter while enabled (or enabling with a nonzero counter) starts the count; a counter of
// 0 or clearing the enable stops it. Reading 0xF9 gives the units left. When the count
// runs out the counter reads 0 and, if logical device 0x0D register 0xF0 bit 3 routes the
// watchdog to the reset line, the board restarts as `boardctl board reboot` restarts it;
// the reset is recorded (kept in super_io.json, shown by `board show`) and traced as
// "firmware" "super_io" "watchdog reset".
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace vboard {

class ProfileNode;
class SuperIo;

struct WatchdogReset {
  uint64_t at_ms;
};

class SioWatchdog {
 public:
  SioWatchdog(SuperIo& chip, const ProfileNode* section);

  uint64_t unit_ms() const { return unit_ms_; }
  bool running() const { return deadline_.has_value(); }
  std::optional<uint64_t> deadline_ms() const { return deadline_; }
  // Units left (rounded up), 0 when stopped.
  uint8_t counter(uint64_t now_ms) const;
  const std::vector<WatchdogReset>& resets() const { return resets_; }
  // Runs out without a reset line: the count ended but nothing happened.
  uint32_t expiries_without_reset() const { return quiet_expiries_; }

  // A configuration write to logical device 8 (register, value written).
  void on_write(uint8_t reg, uint8_t value);
  void tick(uint64_t now_ms);
  void stop() { deadline_.reset(); }

  nlohmann::json state() const;
  void load_state(const ProfileNode& state);

 private:
  void Start(uint8_t counter);

  SuperIo& chip_;
  uint64_t unit_ms_ = 1000;
  std::optional<uint64_t> deadline_;
  std::vector<WatchdogReset> resets_;
  uint32_t quiet_expiries_ = 0;
  bool expiring_ = false;
};

}  // namespace vboard
