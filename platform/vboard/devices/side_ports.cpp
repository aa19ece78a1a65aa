// POST code, flash-command and CMOS ports, with their write log and side_ports.json.
#include "side_ports.h"


#include "../device_registry.h"
#include "../profile.h"
#include "../state_file.h"

namespace vboard {

namespace {

constexpr const char* kStateFile = "side_ports.json";

}  // namespace

void SidePorts::attach(Board& board) {
  board.ports().claim(kCmosIndexPort, kCmosDataPort, this);
  board.ports().claim(kPostPort, kPostPort, this);
  board.ports().claim(kCommandPort, kCommandPort, this);
}

uint32_t SidePorts::read(uint16_t port, uint32_t) {
  switch (port) {
    case kCmosIndexPort: return index_;
    case kCmosDataPort: return cmos_[index_];
    case kPostPort: return post_code_;
    default: return command_;
  }
}

void SidePorts::write(uint16_t port, uint32_t value, uint32_t) {
  uint8_t byte = static_cast<uint8_t>(value);
  switch (port) {
    case kCmosIndexPort:
      index_ = byte & 0x7F;
      return;
    case kCmosDataPort:
      cmos_[index_] = byte;
      events_.push_back({port, index_, byte});
      return;
    case kPostPort:
      post_code_ = byte;
      break;
    default:
      command_ = byte;
      break;
  }
  events_.push_back({port, 0, byte});
}

std::vector<uint8_t> SidePorts::writes_to(uint16_t port) const {
  std::vector<uint8_t> values;
  for (const Event& e : events_)
    if (e.port == port) values.push_back(e.value);
  return values;
}

std::vector<uint8_t> SidePorts::cmos_writes(uint8_t index) const {
  std::vector<uint8_t> values;
  for (const Event& e : events_)
    if (e.port == kCmosDataPort && e.index == (index & 0x7F)) values.push_back(e.value);
  return values;
}

void SidePorts::load(const std::filesystem::path& state_dir) {
  ReadStateFile(state_dir / kStateFile, [&](const ProfileNode& root) {
    root.expect_object({"post_code", "cmos"});
    post_code_ = static_cast<uint8_t>(root.unsigned_or("post_code", 0, 0xFF));
    if (root.has("cmos")) {
      std::vector<uint8_t> bytes = root["cmos"].hex_bytes();
      if (bytes.size() != cmos_.size()) root["cmos"].fail("CMOS RAM is 128 bytes");
      std::copy(bytes.begin(), bytes.end(), cmos_.begin());
    }
  });
}

void SidePorts::save(const std::filesystem::path& state_dir) {
  std::string hex;
  for (size_t i = 0; i < cmos_.size(); ++i) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (i) hex += (i % 16 == 0) ? "  " : " ";
    hex += kDigits[cmos_[i] >> 4];
    hex += kDigits[cmos_[i] & 15];
  }
  WriteStateFile(state_dir / kStateFile, {{"post_code", HexText(post_code_)}, {"cmos", hex}});
}

SidePorts* SidePortsOf(Board& board) { return board.device_as<SidePorts>(SidePorts::kName); }

namespace {

std::unique_ptr<Device> MakeSidePorts(Board&) { return std::make_unique<SidePorts>(); }

}  // namespace

VBOARD_DEVICE_ENTRY(side_ports) = {"side_ports", &MakeSidePorts, {}, nullptr};

}  // namespace vboard
