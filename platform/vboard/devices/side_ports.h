// The side ports the firmware-update path writes, recorded in order: the POST code port
// 0x80, the byte on port 0xE0 (the flash command being sent) and the CMOS RAM behind the
// index/data ports 0x70/0x71 (the update marks CMOS indexes 0x6E and 0x78).
//
// CMOS RAM is battery-backed, so its 128 bytes and the last POST code are kept in the state
// directory (side_ports.json): an update cut short by a power loss can be examined after it.
// CMOS RAM is a register file behind the index/data pair; bit 7 of the index port masks
// NMIs and is not part of the index. POST codes are traced as "side_ports" "post code".
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "../blocks/register_ports.h"
#include "../board.h"

namespace vboard {

class SidePorts : public Device, public PortHandler {
 public:
  static constexpr const char* kName = "side_ports";
  static constexpr uint16_t kCmosIndexPort = 0x70, kCmosDataPort = 0x71;
  static constexpr uint16_t kPostPort = 0x80, kCommandPort = 0xE0;
  static constexpr uint8_t kCmosSize = 128;

  // One write, in order. For the CMOS data port `index` is the CMOS index written to.
  struct Event {
    uint16_t port;
    uint8_t index;
    uint8_t value;
    bool operator==(const Event&) const = default;
  };

  void attach(Board& board) override;
  void load(const std::filesystem::path& state_dir) override;
  void save(const std::filesystem::path& state_dir) override;
  uint32_t read(uint16_t port, uint32_t size) override;
  void write(uint16_t port, uint32_t value, uint32_t size) override;

  const std::vector<Event>& events() const { return events_; }
  void clear_events() { events_.clear(); }
  // The values written to one port (CMOS: to one index), in order.
  std::vector<uint8_t> writes_to(uint16_t port) const;
  std::vector<uint8_t> cmos_writes(uint8_t index) const;

  uint8_t cmos(uint8_t index) const { return cmos_regs_.value(0, index & 0x7F); }
  uint8_t last_post_code() const { return post_code_; }

  void describe(nlohmann::json& state) const override;

  SidePorts();

 private:
  static IndexDataHooks CmosHooks() {
    IndexDataHooks hooks;
    hooks.index_bits = 0x7F;
    return hooks;
  }

  Trace* trace_ = nullptr;
  std::vector<Event> events_;
  RegisterFile cmos_regs_;
  IndexDataPorts cmos_{"side_ports", kCmosIndexPort, cmos_regs_, CmosHooks()};
  uint8_t post_code_ = 0;
  uint8_t command_ = 0;
};


}  // namespace vboard
