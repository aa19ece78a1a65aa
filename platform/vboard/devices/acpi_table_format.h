// The ACPI structures as the board's table builder and its reader of memory both see them:
// sizes, the FADT fields the board fills or reads, the BIOS area the RSDP lies in, and the
// AML encoding of a named 32-bit integer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firmware/le_fields.h"

namespace vboard::acpi {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kBiosAreaBase = 0xE0000;
constexpr uint64_t kBiosAreaSize = 0x20000;

constexpr size_t kRsdpSize = 20;
constexpr size_t kHeaderSize = 36;
constexpr size_t kFadtSize = 276;
constexpr size_t kFacsSize = 64;

constexpr size_t kFadtFirmwareCtrl = 36;
constexpr size_t kFadtDsdt = 40;
constexpr size_t kFadtSmiCommand = 48;
constexpr size_t kFadtPm1aEventBlock = 56;
constexpr size_t kFadtXFirmwareCtrl = 132;
constexpr size_t kFadtXDsdt = 140;

constexpr uint8_t kAmlNameOp = 0x08;
constexpr uint8_t kAmlDWordPrefix = 0x0C;

inline uint32_t Signature(const std::string& s) { return le::Get32(reinterpret_cast<const uint8_t*>(s.data())); }

// The first named 32-bit integer `name` in AML bytes (08 'NAME' 0C value).
inline std::optional<uint32_t> NamedInteger(const uint8_t* aml, size_t size, const std::string& name) {
  for (size_t i = 0; i + 10 <= size; ++i)
    if (aml[i] == kAmlNameOp && std::equal(name.begin(), name.end(), aml + i + 1) && aml[i + 5] == kAmlDWordPrefix)
      return le::Get32(aml + i + 6);
  return std::nullopt;
}

}  // namespace vboard::acpi
