// POST code, flash-command and CMOS ports, with their write log and side_ports.json.
#include "side_ports.h"


#include "../device_registry.h"
#include "../profile.h"
#include "../state_file.h"

namespace vboard {

namespace {

// Writes to the POST, command and CMOS data ports end up in one event list, so their order across
// ports is kept. CMOS writes get there through register hooks set in the constructor, the other
// two through write(). Only the last POST code and the CMOS bytes are saved; the events and the
// command byte last as long as the object.
constexpr const char* kSidePortsStateFile = "side_ports.json";

}  // namespace

SidePorts::SidePorts() {
  // Each hook captures this and its own index, so the object must stay at one address while the
  // registers can call it.
  for (uint8_t index = 0; index < kCmosSize; ++index)
    cmos_regs_.define(0, index).on_write = [this, index](RegisterFile::Register&, uint8_t written) {
      events_.push_back({kCmosDataPort, index, written});
    };
}

void SidePorts::attach(Board& board) {
  cmos_.attach(board.ports(), board.trace());
  board.ports().claim(kPostPort, kPostPort, this);
  board.ports().claim(kCommandPort, kCommandPort, this);
  trace_ = &board.trace();
}

// attach() claims just two ports for this handler, so a port other than 0x80 is the command port.
uint32_t SidePorts::read(uint16_t port, uint32_t) { return port == kPostPort ? post_code_ : command_; }

void SidePorts::write(uint16_t port, uint32_t value, uint32_t) {
  // Only the low byte counts: a write of 0x1234 is stored and logged as 0x34.
  uint8_t byte = static_cast<uint8_t>(value);
  if (port == kPostPort) {
    post_code_ = byte;
    if (trace_ && trace_->enabled()) trace_->record("side_ports", "post code", {{"value", HexText(byte)}});
  } else {
    command_ = byte;
  }
  events_.push_back({port, 0, byte});
}

void SidePorts::describe(nlohmann::json& state) const {
  state["post_code"] = HexText(post_code_);
  state["cmos_6e"] = HexText(cmos(0x6E));
  state["cmos_78"] = HexText(cmos(0x78));
}

std::vector<uint8_t> SidePorts::writes_to(uint16_t port) const {
  std::vector<uint8_t> values;
  for (const Event& e : events_)
    if (e.port == port) values.push_back(e.value);
  return values;
}

std::vector<uint8_t> SidePorts::cmos_writes(uint8_t index) const {
  std::vector<uint8_t> values;
  // The mask drops the NMI bit, so asking for 0xEE finds the writes to 0x6E.
  for (const Event& e : events_)
    if (e.port == kCmosDataPort && e.index == (index & 0x7F)) values.push_back(e.value);
  return values;
}

void SidePorts::load(const std::filesystem::path& state_dir) {
  ReadStateFile(state_dir / kSidePortsStateFile, [&](const ProfileNode& root) {
    root.expect_object({"post_code", "cmos"});
    // A file without a POST code gives 0, while one without "cmos" leaves the registers as they
    // are.
    post_code_ = static_cast<uint8_t>(root.unsigned_or("post_code", 0, 0xFF));
    if (root.has("cmos")) {
      std::vector<uint8_t> bytes = root["cmos"].hex_bytes();
      if (bytes.size() != kCmosSize) root["cmos"].fail("CMOS RAM is 128 bytes");
      for (uint8_t i = 0; i < kCmosSize; ++i) cmos_regs_.set(0, i, bytes[i]);
    }
  });
}

void SidePorts::save(const std::filesystem::path& state_dir) {
  std::string hex;
  for (uint8_t i = 0; i < kCmosSize; ++i) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Two spaces set off each group of 16 bytes; load() reads this text back and needs all 128.
    if (i) hex += (i % 16 == 0) ? "  " : " ";
    hex += kDigits[cmos(i) >> 4];
    hex += kDigits[cmos(i) & 15];
  }
  WriteStateFile(state_dir / kSidePortsStateFile, {{"post_code", HexText(post_code_)}, {"cmos", hex}});
}


namespace {

std::unique_ptr<Device> MakeSidePorts(Board&) { return std::make_unique<SidePorts>(); }

}  // namespace

VBOARD_DEVICE_ENTRY(side_ports) = {"side_ports", &MakeSidePorts, {}, nullptr};

}  // namespace vboard
