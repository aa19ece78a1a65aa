// The integrated graphics device model (graphics.h): PCI function 0:2.0, the graphics ratio
// bytes and its profile section.
#include "graphics.h"

#include "../device_registry.h"
#include "../profile.h"
#include "../state_file.h"

namespace vboard {

namespace {

// Models the graphics ratio bytes as a one-page memory region plus a PCI function. Settings come
// from the profile through MakeGraphics() and do not change afterwards; limit_ is the one mutable
// value, seeded from them, changed by write() or load() and stored by save(). Both read paths go
// through byte_at(), so single reads and block reads see the same bytes.
constexpr const char* kGraphicsStateFile = "graphics.json";
constexpr PciAddress kGraphicsFunction{0, 2, 0};
constexpr uint64_t kBlockSize = 0x1000;

Graphics::Settings ReadGraphicsSettings(const ProfileNode* n) {
  Graphics::Settings s;
  if (!n) return s;
  n->expect_object({"present", "vendor", "device", "ratio_capability", "ratio_limit"});
  s.present = n->boolean_or("present", s.present);
  s.vendor = static_cast<uint16_t>(n->unsigned_or("vendor", s.vendor, 0xFFFF));
  s.device = static_cast<uint16_t>(n->unsigned_or("device", s.device, 0xFFFF));
  s.ratio_capability = static_cast<uint8_t>(n->unsigned_or("ratio_capability", s.ratio_capability, 0xFF));
  s.ratio_limit = static_cast<uint8_t>(n->unsigned_or("ratio_limit", s.ratio_limit, 0xFF));
  return s;
}

// Parses only for the checks the reader makes along the way; the resulting settings are discarded.
void CheckGraphics(const ProfileNode& n) { ReadGraphicsSettings(&n); }

}  // namespace

void Graphics::attach(Board& board) {
  if (!settings_.present) return;
  // A function already registered at this address is kept as it is; the ratio page is mapped in
  // either case.
  if (!board.pci().find(kGraphicsFunction)) board.pci().add(kGraphicsFunction, settings_.vendor, settings_.device);
  board.memory().add_device_region("graphics_block", kBlockBase, kBlockSize, *this);
}

uint8_t Graphics::byte_at(uint64_t offset) const {
  if (offset == kLimitOffset) return limit_;
  if (offset == kCapabilityOffset) return settings_.ratio_capability;
  return 0;
}

uint64_t Graphics::read(uint64_t offset, uint32_t size) {
  uint64_t value = 0;
  // Assembles the value little-endian, lowest address in the lowest byte. With limit 0xFF and
  // capability 22, eight bytes at 0x994 give 0x00000016000000FF. Size must not exceed 8, or the
  // shift leaves the 64-bit range.
  for (uint32_t i = 0; i < size; ++i) value |= uint64_t{byte_at(offset + i)} << (8 * i);
  return value;
}

void Graphics::write(uint64_t offset, uint64_t value, uint32_t size) {
  // Only a write that covers the limit byte has an effect: four bytes at 0x990 end just before
  // 0x994 and are dropped, as is a write to the capability byte alone.
  if (offset > kLimitOffset || offset + size <= kLimitOffset) return;
  // Picks the byte that lands on the limit. Four bytes 0xAABBCCDD written at 0x992 are shifted by
  // 16, which stores 0xBB.
  limit_ = static_cast<uint8_t>(value >> (8 * (kLimitOffset - offset)));
  if (board_.trace().enabled())
    board_.trace().record("firmware", "graphics", {{"register", "ratio limit"}, {"value", limit_}});
}

bool Graphics::read_block(uint64_t offset, uint8_t* out, uint64_t length) {
  for (uint64_t i = 0; i < length; ++i) out[i] = byte_at(offset + i);
  return true;
}

void Graphics::load(const std::filesystem::path& state_dir) {
  ReadStateFile(state_dir / kGraphicsStateFile, [&](const ProfileNode& root) {
    root.expect_object({"ratio_limit"});
    limit_ = static_cast<uint8_t>(root["ratio_limit"].unsigned_value(0xFF));
  });
}

void Graphics::save(const std::filesystem::path& state_dir) {
  WriteStateFile(state_dir / kGraphicsStateFile, {{"ratio_limit", limit_}});
}

void Graphics::describe(nlohmann::json& state) const {
  state["present"] = settings_.present;
  if (!settings_.present) return;
  state["vendor"] = HexText(settings_.vendor);
  state["ratio_capability"] = settings_.ratio_capability;
  // 0xFF means no limit, so it is reported as text instead of as a ratio of 255.
  state["ratio_limit"] = limit_ == 0xFF ? nlohmann::json("none") : nlohmann::json(limit_);
}


namespace {

std::unique_ptr<Device> MakeGraphics(Board& board) {
  const nlohmann::json& profile = board.profile();
  // A profile without the section still gets a device, built from the defaults in Settings, where
  // present is true.
  if (!profile.contains("graphics")) return std::make_unique<Graphics>(board, ReadGraphicsSettings(nullptr));
  ProfileNode section(profile["graphics"], "/graphics");
  return std::make_unique<Graphics>(board, ReadGraphicsSettings(&section));
}

}  // namespace

VBOARD_DEVICE_ENTRY(graphics) = {"graphics", &MakeGraphics, {"graphics"}, &CheckGraphics};

}  // namespace vboard
