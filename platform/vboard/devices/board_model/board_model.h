// The board model ("board_model" device, profile section "board_model"): what the
// motherboard makes of its own settings, for the Super I/O inputs declared "model".
//
// Electrical: the core rail is the regulator's output (VID or offset mode) plus the
// processor's domain-0 offset from its overclocking mailbox, less the load-line droop of the
// regulator's level at the current the processor draws; the DRAM input is the rail-offset
// device's DRAM rail. The chip has no input for the graphics rail.
// Thermal: the processor's power (C·f·V² at the performance cores' ratio limit and the core
// rail, plus a leakage that grows with temperature) heats the die, which lags towards
// ambient + power × the cooler's resistance, which falls as the CPU fan (driven by the fan
// controller from its selected sources) turns faster; the package sensor sits above the die,
// the motherboard follows more slowly. The load follows the profile's pattern.
//
// The model runs in fixed steps of the virtual clock (step_ms) as the clock passes them, so
// the same profile and commands give the same readings on every machine. At the board's
// start it stands where it settles idle. Its state (the temperatures
// and the time of the last step) is kept in board_model.json. physics.h has the functions
// and the constants; docs/board-profile.md the profile section.
#pragma once

#include <cstdint>
#include <string>

#include "../../board.h"
#include "../processor.h"
#include "../rail_offsets.h"
#include "../super_io/super_io.h"
#include "../voltage_regulator.h"
#include "physics.h"

namespace vboard {

// The load over time: idle (0), steady at a level, or bursts at a level for length_ms once
// every every_ms, each period's burst starting at a seeded place within it.
struct LoadPattern {
  enum class Shape { kIdle, kSteady, kBursts } shape = Shape::kIdle;
  double level = 0;
  uint64_t every_ms = 60000, length_ms = 15000, seed = 0;
  double at(uint64_t now_ms) const;
};

class BoardModel : public Device {
 public:
  static constexpr const char* kName = "board_model";

  BoardModel(Board& board, physics::Constants constants, LoadPattern load, uint32_t ratio);
  void attach(Board& board) override;
  void load(const std::filesystem::path& state_dir) override;
  void save(const std::filesystem::path& state_dir) override;
  void describe(nlohmann::json& state) const override;

  // A computed input ("cpu", "cpu_package", "motherboard" in °C, "vcore", "dram" in volts)
  // as it stands now.
  double value(const std::string& sensor);
  double core_volts() const;

 private:
  void AdvanceTo(uint64_t now_ms);
  void Step(uint64_t at_ms);
  void Settle();
  double FanRpm();
  double PowerAt(double celsius, double volts, double load) const;
  int32_t RegulatorMv() const;
  int32_t CpuOffsetMv() const;
  double LoadLineMohm() const;

  Board& board_;
  OptionalLink<SuperIo> chip_{this, "chip"};
  OptionalLink<VoltageRegulator> regulator_{this, "regulator"};
  OptionalLink<RailOffsets> rails_{this, "rails"};
  OptionalLink<Processor> cpu_{this, "cpu"};
  physics::Constants k_;
  LoadPattern load_;
  uint32_t fallback_ratio_;

  uint64_t at_ms_ = 0;  // the time of the last step
  double die_celsius_ = 0;
  double board_celsius_ = 0;
  double watts_ = 0;
  double amps_ = 0;
  bool busy_ = false;     // a step reads the fan, which reads the model's own inputs
  bool running_ = false;  // false until a board that loads its state has loaded the model's
};

}  // namespace vboard
