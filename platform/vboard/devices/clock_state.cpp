// The virtual clock's position as board state ("clock.json"): a run on a board in a state
// directory goes on from where the last one stopped, so that what counts down on the clock
// (the watchdog) or moves with it (sensor patterns) carries over between runs. The
// profile's "clock/start_ms" is where a fresh board starts. Built first, so its load comes
// before every other device's.
#include "../board.h"
#include "../device_registry.h"
#include "../state_file.h"

namespace vboard {

namespace {

constexpr const char* kClockStateFile = "clock.json";

class ClockState : public Device {
 public:
  void attach(Board& board) override { board_ = &board; }
  void load(const std::filesystem::path& state_dir) override {
    ReadStateFile(state_dir / kClockStateFile, [this](const ProfileNode& root) {
      root.expect_object({"now_ms"});
      board_->clock().set(root["now_ms"].unsigned_value(Clock::kMaxMs));
    });
  }
  void describe(nlohmann::json& state) const override { state["now_ms"] = board_->clock().now(); }
  void save(const std::filesystem::path& state_dir) override {
    WriteStateFile(state_dir / kClockStateFile, {{"now_ms", board_->clock().now()}});
  }

 private:
  Board* board_ = nullptr;
};

std::unique_ptr<Device> MakeClockState(Board&) { return std::make_unique<ClockState>(); }

}  // namespace

VBOARD_DEVICE_ENTRY(clock_state) = {"clock_state", &MakeClockState};

}  // namespace vboard
