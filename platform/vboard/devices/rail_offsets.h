// The DRAM, CPU input and PLL termination rail offsets at SMBus address 0x10: registers 1
// (CPU input, 1.80 V, 10 mV steps), 2 (PLL termination, 1.05 V, 10 mV steps) and 3 (DRAM,
// 1.200 V, 5 mV steps), each the distance from its default in sign-and-magnitude form (bit 7
// below the default, bits 6:0 the steps). Other registers NACK. Profile section
// "rail_offsets": "cpu_input", "pll_termination", "dram" (register values); kept
// (rail_offsets.json) until a restart.
#pragma once

#include <array>
#include <cstdint>

#include "voltage_regulator.h"

namespace vboard {

class RailOffsets : public Device, public SmbusDevice {
 public:
  static constexpr const char* kName = "rail_offsets";
  static constexpr uint8_t kAddress = 0x10;
  struct Rail {
    const char* key;
    const char* name;
    uint8_t reg;
    uint32_t default_mv, step_mv;
  };
  static const Rail kRails[3];

  explicit RailOffsets(std::array<uint8_t, 3> preset) : preset_(preset), regs_(preset) {}
  void attach(Board& board) override;
  void load(const std::filesystem::path& state_dir) override;
  void save(const std::filesystem::path& state_dir) override;
  void describe(nlohmann::json& state) const override;
  std::optional<uint8_t> read_byte(uint8_t command) override;
  bool write_byte(uint8_t command, uint8_t value) override;

  void power_on() { regs_ = preset_; }
  uint8_t reg(uint8_t r) const { return regs_.at(r - 1); }
  void set_reg(uint8_t r, uint8_t value) { regs_.at(r - 1) = value; }
  int32_t output_mv(const Rail& rail) const;

 private:
  std::array<uint8_t, 3> preset_;
  std::array<uint8_t, 3> regs_;
};


}  // namespace vboard
