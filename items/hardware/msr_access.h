// MSR access and the register fields the CPU items use.
//
// Every MSR write of the CPU items is a read-modify-write of the whole 64-bit value; the
// driver's result is never looked at, so a read the driver refuses yields 0.
#pragma once

#include <cstdint>

uint64_t ReadMsr(uint32_t index);
void WriteMsr(uint32_t index, uint64_t value);

// A bit field of an MSR: `width` bits from bit `low`.
struct MsrField {
  uint32_t msr;
  uint8_t low;
  uint8_t width;

  constexpr uint64_t mask() const { return (width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1) << low; }
  constexpr uint64_t get(uint64_t value) const { return (value & mask()) >> low; }
  constexpr uint64_t with(uint64_t value, uint64_t field) const {
    return (value & ~mask()) | ((field << low) & mask());
  }
  uint64_t read() const { return get(ReadMsr(msr)); }
};

constexpr uint32_t kMsrPlatformInfo = 0xCE;
constexpr uint32_t kMsrOcMailbox = 0x150;
constexpr uint32_t kMsrFlexRatio = 0x194;
constexpr uint32_t kMsrMiscEnable = 0x1A0;
constexpr uint32_t kMsrTurboRatioLimit = 0x1AD;   // byte n: performance-core ratio limit n
constexpr uint32_t kMsrRingRatioLimit = 0x620;
constexpr uint32_t kMsrEcoreRatioLimit = 0x650;   // byte n: efficient-core ratio limit n

constexpr MsrField kMaxNonTurboRatio{kMsrPlatformInfo, 8, 8};
constexpr MsrField kRatioLimitsProgrammable{kMsrPlatformInfo, 28, 1};
constexpr MsrField kFlexRatio{kMsrFlexRatio, 8, 8};
// 7 means unlimited overclocking.
constexpr MsrField kOcBins{kMsrFlexRatio, 17, 3};
constexpr uint64_t kOcBinsUnlimited = 7;
constexpr MsrField kTurboDisabled{kMsrMiscEnable, 38, 1};
constexpr MsrField kRingRatioMax{kMsrRingRatioLimit, 0, 7};
constexpr MsrField kRingRatioMin{kMsrRingRatioLimit, 8, 7};

// Byte n of a 64-bit value (a ratio-limit MSR holds one ratio per byte).
constexpr uint8_t MsrByte(uint64_t value, uint32_t n) { return uint8_t(value >> (8 * n)); }
constexpr uint64_t WithMsrByte(uint64_t value, uint32_t n, uint8_t byte) {
  return (value & ~(uint64_t{0xFF} << (8 * n))) | uint64_t{byte} << (8 * n);
}
