// The processor's integrated graphics: PCI function 0:2.0 and the graphics ratio bytes.
//
// The profile's "graphics" section: "present" (default true; false leaves 0:2.0 absent, so
// it reads all ones), "vendor" and "device" ids (another vendor's id stands for a device the
// plug-in must not drive), "ratio_capability" (the ratio shown when no limit is set) and
// "ratio_limit" (0xFF: no limit). The two bytes sit in the graphics block at physical
// 0xFEDC5998 (capability, read-only) and 0xFEDC5994 (limit); every other byte of the page
// reads 0. The limit is what the machine keeps until reset (graphics.json); power_on()
// puts the profile's value back.
#pragma once

#include <cstdint>

#include "../board.h"

namespace vboard {

class Graphics : public Device, public MemoryHandler {
 public:
  static constexpr const char* kName = "graphics";
  static constexpr uint64_t kBlockBase = 0xFEDC5000;
  static constexpr uint64_t kLimitOffset = 0x994, kCapabilityOffset = 0x998;

  struct Settings {
    bool present = true;
    uint16_t vendor = 0x8086;
    uint16_t device = 0x7F02;
    uint8_t ratio_capability = 22;
    uint8_t ratio_limit = 0xFF;
  };

  Graphics(Board& board, Settings settings) : board_(board), settings_(settings), limit_(settings.ratio_limit) {}
  void attach(Board& board) override;
  void load(const std::filesystem::path& state_dir) override;
  void save(const std::filesystem::path& state_dir) override;
  void describe(nlohmann::json& state) const override;

  uint64_t read(uint64_t offset, uint32_t size) override;
  void write(uint64_t offset, uint64_t value, uint32_t size) override;
  bool read_block(uint64_t offset, uint8_t* out, uint64_t length) override;

  void power_on() { limit_ = settings_.ratio_limit; }
  uint8_t ratio_limit() const { return limit_; }
  const Settings& settings() const { return settings_; }

 private:
  uint8_t byte_at(uint64_t offset) const;

  Board& board_;
  Settings settings_;
  uint8_t limit_;
};


}  // namespace vboard
