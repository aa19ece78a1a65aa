// The core and graphics voltage regulator controller at SMBus address 0x21.
//
// Per rail five registers from the rail's base (core 0x22, graphics 0x42): +0 load-line
// (bits 2:0 the level code, 7 = "Level 1" to 1 = "Level 7", 0 none), +1 offset (a signed
// number of 5 mV steps from the rail's nominal voltage), +2 mode (bit 0 set: VID mode),
// +3 VID (code 71 = 600 mV, 5 mV per code; 0 turns the rail off), +4 control. In VID mode
// the rail gives the VID's voltage, in offset mode the nominal voltage plus the offset.
// Other registers NACK. The board's firmware shares the load-line registers and takes the
// ACPI global lock for them: every access to one is traced ("firmware" "voltage_regulator",
// with "lock_owned" as the FACS lock word stood), so an access outside the lock shows.
//
// Profile section "voltage_regulator": "core" and "graphics", each with "mode" ("vid" or
// "offset"), "nominal_mv", "vid", "offset", "load_line", "control" (register values). What
// software programs is kept (voltage_regulator.json) until a restart.
//
// The Super I/O's "CPU Core Voltage" sensor input does not read this rail: it shows what the
// profile declares for "vcore".
#pragma once

#include <array>
#include <cstdint>

#include "../board.h"
#include "global_lock.h"

namespace vboard {

class VoltageRegulator : public Device, public SmbusDevice {
 public:
  static constexpr const char* kName = "voltage_regulator";
  static constexpr uint8_t kAddress = 0x21;
  enum RailId : uint8_t { kCore = 0, kGraphics = 1 };
  enum Register : uint8_t { kLoadLine = 0, kOffset = 1, kMode = 2, kVid = 3, kControl = 4 };
  static constexpr uint8_t kRailBase[2] = {0x22, 0x42};

  struct Rail {
    uint32_t nominal_mv = 1200;
    std::array<uint8_t, 5> regs{};
  };

  VoltageRegulator(Board& board, std::array<Rail, 2> preset) : board_(board), preset_(preset), rails_(preset) {}
  void attach(Board& board) override;
  void load(const std::filesystem::path& state_dir) override;
  void save(const std::filesystem::path& state_dir) override;
  void describe(nlohmann::json& state) const override;
  std::optional<uint8_t> read_byte(uint8_t command) override;
  bool write_byte(uint8_t command, uint8_t value) override;

  void power_on() { rails_ = preset_; }
  uint8_t reg(RailId rail, Register r) const { return rails_[rail].regs[r]; }
  void set_reg(RailId rail, Register r, uint8_t value) { rails_[rail].regs[r] = value; }
  bool vid_mode(RailId rail) const { return reg(rail, kMode) & 1; }
  // The rail's output voltage in millivolts (physics.h).
  int32_t output_mv(RailId rail) const;
  uint32_t nominal_mv(RailId rail) const { return rails_[rail].nominal_mv; }

 private:
  void note_load_line(uint8_t command, const char* access, uint8_t value);

  Board& board_;
  Link<GlobalLockApi> lock_{this, "lock"};  // whose lock word the trace shows
  std::array<Rail, 2> preset_;
  std::array<Rail, 2> rails_;
};



// "1.175 V": millivolts as volts with three decimals.
std::string VoltsText(int32_t mv);

}  // namespace vboard
