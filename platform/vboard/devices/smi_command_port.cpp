// The chipset's APM control port (0xB2 unless the profile's "smi" says otherwise): a byte
// written there raises a software SMI, and the firmware handler registered for that value
// runs with the general registers SetPortValReg set (zero for a plain port write).
// Reading the port answers the last value written, as the chipset's latch does.
#include "../board.h"
#include "../device_registry.h"
#include "../profile.h"

namespace vboard {

namespace {

constexpr uint64_t kDefaultCommandPort = 0xB2;

class SmiCommandPort : public Device, public PortHandler {
 public:
  explicit SmiCommandPort(Board& board)
      : board_(board), port_(static_cast<uint16_t>(board.number("/smi/command_port", kDefaultCommandPort))) {}

  void attach(Board& board) override { board.ports().claim(port_, port_, this); }

  uint32_t read(uint16_t, uint32_t) override { return last_; }

  void write(uint16_t, uint32_t value, uint32_t) override {
    last_ = static_cast<uint8_t>(value);
    SmiRegisters& regs = board_.smi().pending();
    // The SMI is traced before its handler runs, so that the handler's events follow it;
    // the registers are the ones the handler is entered with.
    if (board_.trace().enabled()) {
      nlohmann::json r = nlohmann::json::array();
      for (uint32_t word : regs.r) r.push_back(HexText(word));
      board_.trace().record("firmware", "smi", {{"value", HexText(last_)}, {"regs", r}}, board_.smi().has(last_));
    }
    board_.smi().raise(last_, regs);
  }

 private:
  Board& board_;
  uint16_t port_;
  uint8_t last_ = 0;
};

void CheckSmi(const ProfileNode& smi) {
  smi.expect_object({"command_port"});
  smi.unsigned_or("command_port", kDefaultCommandPort, 0xFFFF);
}

std::unique_ptr<Device> MakeSmiCommandPort(Board& board) {
  return std::make_unique<SmiCommandPort>(board);
}

}  // namespace

VBOARD_DEVICE_ENTRY(smi_command_port) = {"smi_command_port", &MakeSmiCommandPort, {"smi"}, &CheckSmi};

}  // namespace vboard
