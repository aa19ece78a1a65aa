// The PCH's general-purpose pads in its private configuration space (0xE0000000, the
// sideband port id in address bits 23:16).
//
// The ports 0x69 to 0x6E hold the twenty pad groups; pad n of a group has 16 bytes of
// configuration registers at the group's first pad offset + 16 n: DW0 (bit 0 the driven
// level, bit 8 output buffer disabled, bit 9 input buffer disabled), DW1, then reserved
// bytes that read 0. Everything else in the ports' windows reads 0 and ignores writes.
// The profile's "pch_gpio" section presets DW0 per pad ("pads": pad code -> DW0, the rest
// "default_dw0"). Four pads switch board rails between two levels: a pad whose output
// buffer is on and drives 1 selects the higher level. What software programs is kept
// (pch_gpio.json) until a restart, which brings back the presets.
#pragma once

#include <cstdint>
#include <map>

#include "../board.h"

namespace vboard {

class PchGpio : public Device, public MemoryHandler {
 public:
  static constexpr const char* kName = "pch_gpio";
  static constexpr uint64_t kWindowBase = 0xE0690000;  // ports 0x69 to 0x6E
  static constexpr uint64_t kWindowSize = 0x60000;

  struct Rail {
    const char* name;
    uint32_t pad;
    uint32_t normal_mv, raised_mv;
  };
  static const Rail kRails[4];

  PchGpio(Board& board, std::map<uint32_t, uint32_t> preset);
  void attach(Board& board) override;
  void load(const std::filesystem::path& state_dir) override;
  void save(const std::filesystem::path& state_dir) override;
  void describe(nlohmann::json& state) const override;

  uint64_t read(uint64_t offset, uint32_t size) override;
  void write(uint64_t offset, uint64_t value, uint32_t size) override;
  bool read_block(uint64_t offset, uint8_t* out, uint64_t length) override;

  void power_on() { dw_ = preset_; }
  // DW0 of a pad code (group in bits 23:16, pad in 7:0); 0 for no such pad.
  uint32_t dw0(uint32_t pad) const;
  void set_dw0(uint32_t pad, uint32_t value);
  // The rail's voltage as its pad selects it, in millivolts.
  uint32_t rail_mv(const Rail& rail) const;

 private:
  uint8_t byte_at(uint64_t offset) const;

  Board& board_;
  // DW0 and DW1 of every pad, by (pad code << 1 | dword).
  std::map<uint32_t, uint32_t> preset_;
  std::map<uint32_t, uint32_t> dw_;
};

// The pad code whose registers hold window offset `offset`, and the byte within them; false
// outside every pad.
bool PchGpioPadAt(uint64_t offset, uint32_t* pad, uint32_t* byte);

}  // namespace vboard
