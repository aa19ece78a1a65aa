// The host bridge at PCI 0:0.0, as far as the integrated graphics depends on it.
//
// Register 0x50 (graphics control) bit 1 disables the integrated graphics; register 0x54
// (device enable) bit 4 enables device 2. The profile's "host_bridge" section says
// "igd_enabled" (default true), which sets both, or gives the two registers raw ("ggc",
// "deven"). Both registers keep what software writes until the board is rebuilt. A profile
// that declares 0:0.0 itself under "pci" keeps its own function and this model adds none.
#include "../board.h"
#include "../device_registry.h"
#include "../profile.h"

namespace vboard {

namespace {

constexpr PciAddress kHostBridge{0, 0, 0};
constexpr uint16_t kGraphicsControl = 0x50, kDeviceEnable = 0x54;
constexpr uint32_t kIgdDisable = 1u << 1, kDevice2Enable = 1u << 4;

struct HostBridgeSettings {
  uint16_t vendor = 0x8086;
  uint16_t device = 0x7F00;
  uint32_t ggc = 0;
  uint32_t deven = kDevice2Enable | 1;  // device 0 is always enabled
};

HostBridgeSettings ReadHostBridgeSettings(const ProfileNode* n) {
  HostBridgeSettings s;
  if (!n) return s;
  n->expect_object({"vendor", "device", "igd_enabled", "ggc", "deven"});
  s.vendor = static_cast<uint16_t>(n->unsigned_or("vendor", s.vendor, 0xFFFF));
  s.device = static_cast<uint16_t>(n->unsigned_or("device", s.device, 0xFFFF));
  if (!n->boolean_or("igd_enabled", true)) {
    s.ggc |= kIgdDisable;
    s.deven &= ~kDevice2Enable;
  }
  s.ggc = static_cast<uint32_t>(n->unsigned_or("ggc", s.ggc, 0xFFFFFFFF));
  s.deven = static_cast<uint32_t>(n->unsigned_or("deven", s.deven, 0xFFFFFFFF));
  return s;
}

void CheckHostBridge(const ProfileNode& n) { ReadHostBridgeSettings(&n); }

void StoreDword(PciFunction& f, uint16_t offset, uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  f.store(offset, bytes, 4);
}

class HostBridge : public Device {
 public:
  explicit HostBridge(HostBridgeSettings settings) : settings_(settings) {}

  void attach(Board& board) override {
    if (board.pci().find(kHostBridge)) return;
    PciFunction& f = board.pci().add(kHostBridge, settings_.vendor, settings_.device);
    StoreDword(f, kGraphicsControl, settings_.ggc);
    StoreDword(f, kDeviceEnable, settings_.deven);
  }

 private:
  HostBridgeSettings settings_;
};

std::unique_ptr<Device> MakeHostBridge(Board& board) {
  const nlohmann::json& profile = board.profile();
  if (!profile.contains("host_bridge")) return std::make_unique<HostBridge>(ReadHostBridgeSettings(nullptr));
  ProfileNode section(profile["host_bridge"], "/host_bridge");
  return std::make_unique<HostBridge>(ReadHostBridgeSettings(&section));
}

}  // namespace

VBOARD_DEVICE_ENTRY(host_bridge) = {"host_bridge", &MakeHostBridge, {"host_bridge"}, &CheckHostBridge};

}  // namespace vboard
