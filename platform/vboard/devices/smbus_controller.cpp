// The PCH's SMBus host controller: PCI function 0:31.4, whose register 0x20 holds the I/O
// base of its host registers, and the delay port 0xED.
//
// Host registers (offsets from the I/O base): 0x00 host status, 0x02 host control (bits 4:2
// the protocol, 0x40 start), 0x03 command, 0x04 slave address (bit 0: read), 0x05 and 0x06
// data 0 and 1, 0x0C auxiliary status, 0x0D auxiliary control. A transaction runs on the
// SMBus (Board::smbus()) when start is written and is complete at once: interrupt (0x02) on
// success, device error (0x04) when no device answers. Host status bits 0x02 to 0x80 are
// cleared by writing 1; the in-use bit 0x40 reads 0 once, then 1 until 1 is written to it.
//
// Profile section "smbus_controller": "io_base" (default 0xEFA0, 32 bytes); without the
// section the board has no controller, and a profile that declares 0:31.4 under "pci" keeps
// its own function. Fault
// operations: smbus.in_use (each status read it fires on shows the controller in use), and,
// narrowed by the 7-bit slave address, smbus.collision and smbus.failed (the transaction
// ends with that error instead of running) and smbus.no_completion (the transaction stays
// busy until the host releases the controller). Every transaction is traced decoded, as
// "firmware" "smbus_controller": "SMBus read byte 0x21 reg 0x25 = 0x47".
#include <cstdio>
#include <tuple>

#include "../board.h"
#include "../device_registry.h"
#include "../profile.h"

namespace vboard {

namespace {

constexpr PciAddress kFunction{0, 31, 4};
constexpr uint16_t kBarOffset = 0x20;
constexpr uint16_t kDelayPort = 0xED;
constexpr uint16_t kIoBlockSize = 32;

enum : uint8_t {
  kHostStatus = 0x00, kHostControl = 0x02, kHostCommand = 0x03, kSlaveAddress = 0x04,
  kData0 = 0x05, kData1 = 0x06, kAuxStatus = 0x0C, kAuxControl = 0x0D,
};
enum : uint8_t {
  kBusy = 0x01, kInterrupt = 0x02, kDeviceError = 0x04, kCollision = 0x08, kFailed = 0x10,
  kInUse = 0x40, kByteDone = 0x80,
};
constexpr uint8_t kStart = 0x40;
enum Protocol : uint8_t { kQuick = 0, kByte = 1, kByteData = 2, kWordData = 3 };

uint16_t ReadIoBase(const ProfileNode* n) {
  uint16_t base = 0xEFA0;
  if (!n) return base;
  n->expect_object({"io_base"});
  base = uint16_t(n->unsigned_or("io_base", base, 0xFFFF));
  if (base % kIoBlockSize || base == 0) (*n)["io_base"].fail("must be a non-zero multiple of 32");
  return base;
}

void CheckController(const ProfileNode& n) { ReadIoBase(&n); }

class SmbusController : public Device, public PortHandler {
 public:
  SmbusController(Board& board, uint16_t io_base) : board_(board), io_base_(io_base) {}

  void attach(Board& board) override {
    if (board.pci().find(kFunction)) return;  // the profile declares 0:31.4 itself
    PciFunction& f = board.pci().add(kFunction, 0x8086, 0x7AA3);
    f.hook(kBarOffset, {[this] { return uint32_t(io_base_) | 1; },
                        [](uint32_t, uint32_t) {}});  // the BIOS placed the block; it stays
    board.ports().claim(io_base_, uint16_t(io_base_ + kIoBlockSize - 1), this);
    board.ports().claim(kDelayPort, kDelayPort, this);
  }

  uint32_t read(uint16_t port, uint32_t size) override {
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; ++i) value |= uint32_t(read_byte(uint16_t(port + i))) << (8 * i);
    return value;
  }

  void write(uint16_t port, uint32_t value, uint32_t size) override {
    for (uint32_t i = 0; i < size; ++i) write_byte(uint16_t(port + i), uint8_t(value >> (8 * i)));
  }

  void describe(nlohmann::json& state) const override {
    state["pci"] = kFunction.text();
    state["io_base"] = HexText(io_base_);
    state["transactions"] = transactions_;
    if (!last_.empty()) state["last"] = last_;
  }

 private:
  uint8_t read_byte(uint16_t port) {
    if (port == kDelayPort) return 0xFF;
    const uint8_t reg = uint8_t(port - io_base_);
    switch (reg) {
      case kHostStatus: {
        uint8_t value = status_;
        if (in_use_ || board_.faults().should_fail("smbus.in_use")) value |= kInUse;
        in_use_ = true;  // a read that found it free has claimed it
        return value;
      }
      case kHostControl: return control_;
      case kHostCommand: return command_;
      case kSlaveAddress: return slave_;
      case kData0: return data0_;
      case kData1: return data1_;
      case kAuxStatus: return 0;
      case kAuxControl: return aux_control_;
      default: return 0;
    }
  }

  void write_byte(uint16_t port, uint8_t value) {
    if (port == kDelayPort) return;
    switch (uint8_t(port - io_base_)) {
      case kHostStatus:
        // Releasing the controller also gives up a transaction that never completed.
        if (value & kInUse) in_use_ = false, status_ &= uint8_t(~kBusy);
        status_ &= uint8_t(~(value & 0xBE));
        break;
      case kHostControl:
        control_ = uint8_t(value & ~kStart);
        if ((value & kStart) && !(status_ & kBusy)) run(Protocol((value >> 2) & 7));
        break;
      case kHostCommand: command_ = value; break;
      case kSlaveAddress: slave_ = value; break;
      case kData0: data0_ = value; break;
      case kData1: data1_ = value; break;
      case kAuxControl: aux_control_ = value & 0x03; break;
      default: break;
    }
  }

  void run(Protocol protocol) {
    const uint8_t address = slave_ >> 1;
    const bool reading = slave_ & 1;
    ++transactions_;
    std::string what = std::string("SMBus ") + (reading ? "read" : "write");
    if (board_.faults().should_fail("smbus.no_completion", address)) {
      status_ |= kBusy;
      return note(what + " to " + HexByteText(address) + ": never completes");
    }
    for (auto [op, bit, name] : {std::tuple{"smbus.collision", kCollision, "bus collision"},
                                 std::tuple{"smbus.failed", kFailed, "failed"}})
      if (board_.faults().should_fail(op, address)) {
        status_ |= bit;
        return note(what + " to " + HexByteText(address) + ": " + name);
      }
    bool acked = false;
    std::string done;
    SmbusBus& bus = board_.smbus();
    switch (protocol) {
      case kQuick:
        acked = bus.quick(address, reading);
        what = "SMBus quick " + std::string(reading ? "read " : "write ") + HexByteText(address);
        break;
      case kByte:
        if (reading) {
          std::optional<uint8_t> v = bus.receive_byte(address);
          if ((acked = v.has_value())) data0_ = *v;
          what = "SMBus receive byte " + HexByteText(address);
          done = " = " + HexByteText(data0_);
        } else {
          acked = bus.write_byte(address, command_, data0_);  // send byte: the command is the data
          what = "SMBus send byte " + HexByteText(address) + " " + HexByteText(command_);
        }
        break;
      case kByteData:
        if (reading) {
          std::optional<uint8_t> v = bus.read_byte(address, command_);
          if ((acked = v.has_value())) data0_ = *v;
        } else {
          acked = bus.write_byte(address, command_, data0_);
        }
        what += " byte " + HexByteText(address) + " reg " + HexByteText(command_);
        done = " = " + HexByteText(data0_);
        break;
      case kWordData:
        if (reading) {
          std::optional<uint16_t> v = bus.read_word(address, command_);
          if ((acked = v.has_value())) data0_ = uint8_t(*v), data1_ = uint8_t(*v >> 8);
        } else {
          acked = bus.write_word(address, command_, uint16_t(data0_ | data1_ << 8));
        }
        what += " word " + HexByteText(address) + " reg " + HexByteText(command_);
        done = " = " + HexByteText(uint32_t(data0_ | data1_ << 8));
        break;
      default:
        status_ |= kFailed;
        return note(what + ": protocol " + std::to_string(protocol) + " not supported");
    }
    if (!acked) {
      status_ |= kDeviceError;
      return note(what + ": no device (NACK)");
    }
    status_ |= kInterrupt;
    note(what + done);
  }

  void note(std::string text) {
    last_ = text;
    if (board_.trace().enabled()) board_.trace().record("firmware", "smbus_controller", {{"text", std::move(text)}});
  }

  Board& board_;
  uint16_t io_base_;
  uint8_t status_ = 0, control_ = 0, command_ = 0, slave_ = 0, data0_ = 0, data1_ = 0, aux_control_ = 0;
  bool in_use_ = false;
  uint64_t transactions_ = 0;
  std::string last_;
};

std::unique_ptr<Device> MakeController(Board& board) {
  const nlohmann::json& profile = board.profile();
  if (!profile.contains("smbus_controller")) return nullptr;
  ProfileNode section(profile["smbus_controller"], "/smbus_controller");
  return std::make_unique<SmbusController>(board, ReadIoBase(&section));
}

}  // namespace

VBOARD_DEVICE_ENTRY(smbus_controller) = {
    "smbus_controller", &MakeController, {"smbus_controller"}, &CheckController,
    {"smbus.in_use", "smbus.collision", "smbus.failed", "smbus.no_completion"}};

}  // namespace vboard
