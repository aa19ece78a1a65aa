// Reading and driving the PCH's general-purpose pads (pch_gpio.h): a pad code to its
// register in the private configuration space, one mapped access each.
#include "pch_gpio.h"

#include "../../fwaccess/debug_format.h"
#include "access_status.h"
#include "physical_access.h"

namespace {

constexpr uint32_t kGroupCount = sizeof(PchGpioGroupTable) / sizeof(PchGpioGroupTable[0]);
static_assert(kGroupCount == 20);

// DW0 byte 1: bit 0 is DW0 bit 8 (output buffer disabled), bit 1 DW0 bit 9 (input disabled).
constexpr uint8_t kOutputDisabled = 0x01, kInputDisabled = 0x02;
constexpr uint8_t kLevelHigh = 0x01;  // DW0 byte 0

}  // namespace

uint32_t PchGpioPadToMmioAddress(uint32_t pad) {
  const uint32_t group = (pad >> 16) & 0xFF;
  const uint32_t number = pad & 0xFF;
  if (group >= kGroupCount || number >= PchGpioGroupTable[group].pad_count) {
    DebugLog("PchGpioPadToMmioAddress, GpioPad = 0x%x, no such pad.", pad);
    return 0;
  }
  const PchGpioGroup& row = PchGpioGroupTable[group];
  const uint16_t offset = uint16_t(row.first_pad_offset + number * kPadConfigStride);
  DebugLog("PchGpioPadToMmioAddress, GpioPad = 0x%x, Pid = 0x%x, Offset = 0x%x.", pad, row.pid, offset);
  return kPchPcrBase | uint32_t{row.pid} << 16 | offset;
}

namespace {

// Read-modify-write of one byte of the pad's DW0; nothing when the pad has no address.
// The address is worked out afresh for the read and for the write (one log line each).
void ChangePadByte(uint32_t pad, uint32_t byte, uint8_t set, uint8_t clear) {
  uint32_t address = PchGpioPadToMmioAddress(pad);
  uint8_t value = 0;
  if (address == 0 || MmioRead8(address + byte, &value) != kAccessSuccess) return;
  address = PchGpioPadToMmioAddress(pad);
  MmioWrite8(address + byte, uint8_t((value | set) & ~clear));
}

}  // namespace

void PchGpioSetInput(uint32_t pad) { ChangePadByte(pad, 1, kOutputDisabled, kInputDisabled); }

void PchGpioSetOutput(uint32_t pad, uint8_t level) {
  ChangePadByte(pad, 1, kInputDisabled, kOutputDisabled);
  if (level)
    ChangePadByte(pad, 0, kLevelHigh, 0);
  else
    ChangePadByte(pad, 0, 0, kLevelHigh);
}

uint8_t PchGpioGetPadMode(uint32_t pad) {
  const uint32_t address = PchGpioPadToMmioAddress(pad);
  uint16_t w = 0;
  if (address == 0 || MmioRead16(address, &w) != kAccessSuccess) return kPadModeUnknown;
  if ((w & 0x300) == 0x100) return kPadModeInput;
  if ((w & 0x301) == 0x200) return kPadModeOutputLow;
  if ((w & 0x301) == 0x201) return kPadModeOutputHigh;
  if ((w & 0x300) == 0x300) return kPadModeBuffersOff;
  return kPadModeBothBuffers;
}
