// Watchdog: start, stop, count down, reset the board.
#include "watchdog.h"

#include "../../profile.h"
#include "../board_restart.h"
#include "super_io.h"

namespace vboard {

// Keeps the count as one absolute deadline on the virtual clock, where no deadline means stopped.
// on_write() sets or clears it when SuperIo passes on a register write, counter() turns it back
// into units left, and tick() ends the count once the clock reaches it, restarting the board if
// the route register asks for that. The chip is reached through a reference, so it must outlive
// this object.
SioWatchdog::SioWatchdog(SuperIo& chip, const ProfileNode* section) : chip_(chip) {
  if (section == nullptr) return;
  section->expect_object({"unit_ms"});
  unit_ms_ = section->unsigned_or("unit_ms", 1000);
  if (unit_ms_ == 0) (*section)["unit_ms"].fail("the watchdog's unit is at least 1 ms");
}

uint8_t SioWatchdog::counter(uint64_t now_ms) const {
  if (!deadline_ || now_ms >= *deadline_) return 0;
  // Rounds up, so a started unit still counts: with 1000 ms units, 2500 ms left gives (2500 + 999)
  // / 1000 = 3, and the result stays above 0 until the deadline.
  return uint8_t((*deadline_ - now_ms + unit_ms_ - 1) / unit_ms_);
}

void SioWatchdog::Start(uint8_t counter) {
  const uint64_t now = chip_.board().clock().now();
  deadline_ = now + uint64_t(counter) * unit_ms_;
  if (chip_.board().trace().enabled())
    chip_.board().trace().record("firmware", "super_io",
                                 {{"event", "watchdog started"}, {"counter", counter}, {"deadline_ms", *deadline_}});
}

void SioWatchdog::on_write(uint8_t reg, uint8_t value) {
  // Read back from the chip, so the register must already hold the new value when this is called.
  // For a running watchdog count is the units left, not the stored byte; it is used only when
  // starting from a stop.
  const bool enabled = chip_.config(sio::kWatchdogDevice, sio::kWatchdogControl) & sio::kWatchdogEnable;
  const uint8_t count = chip_.config(sio::kWatchdogDevice, sio::kWatchdogCounter);
  const bool was_running = running();
  if (reg == sio::kWatchdogCounter) {
    // Each such write starts the full time again: 60 with 1000 ms units moves the deadline to
    // 60000 ms from now.
    if (value != 0 && enabled)
      Start(value);
    else
      deadline_.reset();
  } else if (reg == sio::kWatchdogControl) {
    // Setting the enable bit again during a count leaves the deadline where it is.
    if (!enabled)
      deadline_.reset();
    else if (!was_running && count != 0)
      Start(count);
  }
  if (was_running && !running() && chip_.board().trace().enabled())
    chip_.board().trace().record("firmware", "super_io", {{"event", "watchdog stopped"}});
}

void SioWatchdog::tick(uint64_t now_ms) {
  // expiring_ makes ticks that arrive during the restart below do nothing, so one restart cannot
  // start another.
  if (!deadline_ || now_ms < *deadline_ || expiring_) return;
  // The clock may have jumped past the deadline, so the records carry the deadline's own time and
  // not now_ms.
  const uint64_t at = *deadline_;
  deadline_.reset();
  const bool reset = chip_.config(sio::kWatchdogRouteDevice, sio::kWatchdogRoute) & sio::kWatchdogRouteReset;
  Board& board = chip_.board();
  if (!reset) {
    ++quiet_expiries_;
    if (board.trace().enabled())
      board.trace().record("firmware", "super_io", {{"event", "watchdog expired"}, {"reset", false}}, nullptr, at);
    return;
  }
  resets_.push_back({at});
  if (board.trace().enabled())
    board.trace().record("firmware", "super_io", {{"event", "watchdog reset"}, {"at_ms", at}}, nullptr, at);
  // The restart puts the chip back to its power-on registers, which stops the count.
  expiring_ = true;
  RestartReport report = RestartFirmware(board);
  expiring_ = false;
  if (board.trace().enabled())
    board.trace().record("firmware", "restart", {{"cause", "watchdog"}, {"lines", report.lines}});
}

nlohmann::json SioWatchdog::state() const {
  nlohmann::json j;
  j["deadline_ms"] = deadline_ ? nlohmann::json(*deadline_) : nlohmann::json(nullptr);
  j["resets"] = nlohmann::json::array();
  for (const WatchdogReset& r : resets_) j["resets"].push_back({{"at_ms", r.at_ms}});
  j["expiries_without_reset"] = quiet_expiries_;
  return j;
}

void SioWatchdog::load_state(const ProfileNode& state) {
  state.expect_object({"deadline_ms", "resets", "expiries_without_reset"});
  deadline_.reset();
  // Null or absent means stopped. A deadline that has already passed runs out at the next tick.
  if (state.has("deadline_ms") && !state["deadline_ms"].json().is_null())
    deadline_ = state["deadline_ms"].unsigned_value();
  resets_.clear();
  if (state.has("resets")) {
    ProfileNode list = state["resets"];
    list.expect_array();
    for (size_t i = 0; i < list.size(); ++i) {
      list.at(i).expect_object({"at_ms"});
      resets_.push_back({list.at(i)["at_ms"].unsigned_value()});
    }
  }
  quiet_expiries_ = uint32_t(state.unsigned_or("expiries_without_reset", 0, 0xFFFFFFFF));
}

}  // namespace vboard
