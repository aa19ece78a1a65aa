// What the update-library tests share: installing a described firmware on the board, the
// capsule of an image, the region map, and the caller ids of each class.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/vboard/devices/flash_service.h"
#include "platform/vboard/devices/secure_flash.h"
#include "platform/vboard/devices/side_ports.h"
#include "platform/vboard/devices/spi_flash.h"
#include "platform/vboard/devices/variable_store.h"
#include "firmware/firmware_image.h"
#include "firmware/flash_layout.h"
#include "platform/vboard/profile_source.h"
#include "updater/status_codes.h"
#include "updater_harness.h"

namespace updater_test {

using testsupport::CapsuleOf;
using testsupport::RomOf;
using testsupport::UpdaterHarness;
using firmware::FirmwareSpec;

constexpr uint32_t kDirectFlashCaller = 0x0102;  // B = 0x01, not 0x0101
constexpr uint32_t kBiosFlashCaller = 0x0200;
constexpr uint32_t kOperation4Caller = 0x0300;

inline const firmware::FlashRegion& Region(const std::string& name) {
  for (const auto& r : firmware::kRegions)
    if (r.name == name) return r;
  throw std::invalid_argument("no region " + name);
}

inline vboard::SpiFlash& Flash(UpdaterHarness& h) {
  vboard::SpiFlash* flash = h.board().find<vboard::SpiFlash>();
  if (flash == nullptr) throw std::runtime_error("the board has no SPI flash");
  return *flash;
}

inline vboard::SidePorts& Ports(UpdaterHarness& h) {
  vboard::SidePorts* ports = h.board().find<vboard::SidePorts>();
  if (ports == nullptr) throw std::runtime_error("the board has no side-port recorder");
  return *ports;
}

inline std::vector<uint8_t> Image(const FirmwareSpec& spec = {}) {
  return firmware::BuildFirmwareImage(spec);
}

// Profile patches that publish the BIOS's buffers in the DSDT ("FLHB", "ANVM") or leave them
// out, so that the library allocates its own.
inline nlohmann::json DsdtNames(bool flhb, bool anvm) {
  nlohmann::json names = nlohmann::json::array({{{"name", "RAMB"}, {"value", "0x7FE00000"}}});
  if (flhb) names.push_back({{"name", "FLHB"}, {"value", "0x7A000000"}});
  if (anvm) names.push_back({{"name", "ANVM"}, {"value", "0x7A040000"}});
  nlohmann::json patch = {
      {"acpi", {{"dsdt", {{"names", names}}}}},
      {"flash_service", {{"mailbox", flhb ? nlohmann::json("0x7A000000") : nlohmann::json()}}}};
  if (anvm || vboard::DefaultProfile().contains("variable_service"))
    patch["variable_service"] = {{"mailbox", anvm ? nlohmann::json("0x7A040000") : nlohmann::json()}};
  return patch;
}

// Puts a firmware on the board as if it had been installed, and forgets the flash counters.
inline void Install(UpdaterHarness& h, const std::vector<uint8_t>& rom) {
  Flash(h).replace(rom);
  Flash(h).clear_counters();
}

inline uint32_t Le32At(const uint8_t* bytes, uint32_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         uint32_t(bytes[offset + 3]) << 24;
}

inline uint32_t Le32At(const std::vector<uint8_t>& bytes, uint32_t offset) { return Le32At(bytes.data(), offset); }

inline void PutLe32At(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
}

// Offset of the first occurrence of the four characters in [from, to), or -1.
inline int64_t FindTag(const std::vector<uint8_t>& bytes, const char* tag, uint32_t from,
                       uint32_t to) {
  for (uint32_t i = from; i + 4 <= to; ++i)
    if (bytes[i] == uint8_t(tag[0]) && bytes[i + 1] == uint8_t(tag[1]) &&
        bytes[i + 2] == uint8_t(tag[2]) && bytes[i + 3] == uint8_t(tag[3]))
      return i;
  return -1;
}

// A trace argument as a number (HWAX writes some as hex text).
inline uint64_t Arg(const vboard::TraceEvent& e, const char* name) {
  const auto& v = e.args[name];
  return v.is_string() ? std::stoull(v.get<std::string>(), nullptr, 0) : v.get<uint64_t>();
}

// The capsule's ROM image in place (for changing a capsule's contents before its tag is
// made, build from the changed ROM instead).
inline uint8_t* RomIn(std::vector<uint8_t>& capsule) {
  return capsule.data() + (capsule[28] | capsule[29] << 8);
}

}  // namespace updater_test
