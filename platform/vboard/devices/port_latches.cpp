// Plain ports from the profile's "ports" list: each reads the value it was given (or was last
// written) and keeps what is written unless it is read-only. For ports that a Part reads but
// that need no device model of their own.
//   "ports": [{"port": "0x61", "value": "0x20"}, {"port": "0x92", "value": "0x02", "read_only": true}]
#include <map>

#include "../board.h"
#include "../device_registry.h"
#include "../profile.h"

namespace vboard {

namespace {

class PortLatches : public Device, public PortHandler {
 public:
  struct Latch {
    uint32_t value = 0;
    bool read_only = false;
  };

  explicit PortLatches(std::map<uint16_t, Latch> latches) : latches_(std::move(latches)) {}

  void attach(Board& board) override {
    for (auto& [port, latch] : latches_) board.ports().claim(port, port, this);
  }

  uint32_t read(uint16_t port, uint32_t) override { return latches_[port].value; }

  void write(uint16_t port, uint32_t value, uint32_t) override {
    Latch& latch = latches_[port];
    if (!latch.read_only) latch.value = value;
  }

 private:
  std::map<uint16_t, Latch> latches_;
};

std::map<uint16_t, PortLatches::Latch> ReadLatches(const ProfileNode& ports) {
  ports.expect_array();
  std::map<uint16_t, PortLatches::Latch> latches;
  for (size_t i = 0; i < ports.size(); ++i) {
    ProfileNode p = ports.at(i);
    p.expect_object({"port", "value", "read_only"});
    uint16_t port = static_cast<uint16_t>(p["port"].unsigned_value(0xFFFF));
    if (latches.count(port)) p["port"].fail("port " + HexText(port) + " is listed twice");
    latches[port] = {static_cast<uint32_t>(p.unsigned_or("value", 0, 0xFFFFFFFF)),
                     p.boolean_or("read_only", false)};
  }
  return latches;
}

void CheckPorts(const ProfileNode& ports) { ReadLatches(ports); }

std::unique_ptr<Device> MakePortLatches(Board& board) {
  if (!board.profile().contains("ports") || board.profile()["ports"].empty()) return nullptr;
  return std::make_unique<PortLatches>(ReadLatches(ProfileNode(board.profile()["ports"], "/ports")));
}

}  // namespace

VBOARD_DEVICE_ENTRY(port_latches) = {"port_latches", &MakePortLatches, {"ports"}, &CheckPorts};

}  // namespace vboard
