// The chipset's reset control register at port 0xCF9, which the FADT names as the reset
// register (value 0x06). Writing it with RST_CPU (bit 2) set resets the board: the board
// halts as reset (Board::halt) and its host decides what follows. SYS_RST (bit 1) asks for a
// hard reset, FULL_RST (bit 3) for a full one; the register reads back what was written,
// RST_CPU excepted. A profile "ports" entry for 0xCF9 takes the port instead.
#include "../board.h"
#include "../device_registry.h"
#include "../profile.h"

namespace vboard {

namespace {

constexpr uint16_t kResetPort = 0xCF9;
constexpr uint8_t kSysRst = 0x02, kRstCpu = 0x04, kFullRst = 0x08;

class ResetControl : public Device, public PortHandler {
 public:
  explicit ResetControl(Board& board) : board_(board) {}

  void attach(Board& board) override {
    if (!board.ports().owner(kResetPort)) board.ports().claim(kResetPort, kResetPort, this);
  }

  uint32_t read(uint16_t, uint32_t) override { return value_; }

  void write(uint16_t, uint32_t value, uint32_t) override {
    const uint8_t byte = static_cast<uint8_t>(value);
    value_ = byte & ~kRstCpu;
    if (!(byte & kRstCpu)) return;
    const char* kind = byte & kFullRst ? "full reset" : byte & kSysRst ? "hard reset" : "soft reset";
    board_.halt(BoardHalt::kReset, std::string(kind) + " through port 0xCF9 (value " + HexText(byte) + ")");
  }

 private:
  Board& board_;
  uint8_t value_ = 0;
};

std::unique_ptr<Device> MakeResetControl(Board& board) { return std::make_unique<ResetControl>(board); }

}  // namespace

VBOARD_DEVICE_ENTRY(reset_control) = {"reset_control", &MakeResetControl, {}, nullptr};

}  // namespace vboard
