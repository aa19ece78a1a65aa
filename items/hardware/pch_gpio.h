// The PCH's general-purpose pads in its private configuration space at 0xE0000000.
//
// A pad code carries the group index in bits 23:16 and the pad number in bits 7:0 (the
// other bits are ignored). A group's row gives its sideband port id, which selects a 64 KiB
// window (port id in bits 23:16 of the address), and the offset of its first pad's
// configuration registers; pad n sits 16 bytes per pad further on. Only DW0's low word is
// touched: bit 0 the driven level, bit 8 output buffer disabled, bit 9 input buffer disabled.
//
// A pad outside the table (group 20 or above, or a pad number at or beyond its group's size)
// has no address: PchGpioPadToMmioAddress answers 0, the two setters touch nothing and
// PchGpioGetPadMode answers kPadModeUnknown. The same answer comes when the page cannot be
// mapped.
#pragma once

#include <cstdint>

struct PchGpioGroup {
  uint8_t pid;               // sideband port id
  uint16_t first_pad_offset; // DW0 of pad 0 within the port's window
  uint8_t pad_count;
};

inline constexpr PchGpioGroup PchGpioGroupTable[] = {
    {0x6E, 0x0700, 25}, {0x6E, 0x0890, 23}, {0x6E, 0x0A00, 12}, {0x6E, 0x0AC0, 27}, {0x6E, 0x0C70, 8},
    {0x6D, 0x0700, 24}, {0x6D, 0x0880, 8},  {0x6D, 0x0900, 24}, {0x6C, 0x0700, 17}, {0x6B, 0x0700, 9},
    {0x6B, 0x0790, 16}, {0x6B, 0x0890, 24}, {0x6B, 0x0A10, 84}, {0x6A, 0x0700, 8},  {0x6A, 0x0780, 23},
    {0x6A, 0x08F0, 15}, {0x6A, 0x09E0, 24}, {0x69, 0x0700, 25}, {0x69, 0x0890, 9},  {0x69, 0x0920, 14},
};

constexpr uint32_t kPchPcrBase = 0xE0000000;
constexpr uint32_t kPadConfigStride = 16;

// Modes PchGpioGetPadMode answers.
constexpr uint8_t kPadModeBothBuffers = 0x00;
constexpr uint8_t kPadModeInput = 0x01;
constexpr uint8_t kPadModeBuffersOff = 0x03;
constexpr uint8_t kPadModeOutputLow = 0x10;
constexpr uint8_t kPadModeOutputHigh = 0x11;
constexpr uint8_t kPadModeUnknown = 0xFF;  // no such pad, or its register could not be read

// Physical address of the pad's DW0, 0 for a pad outside the table. Logs one line.
uint32_t PchGpioPadToMmioAddress(uint32_t pad);
// Output buffer off, input buffer on; the level bit stays.
void PchGpioSetInput(uint32_t pad);
// Output buffer on, input buffer off, then the level (nonzero: high).
void PchGpioSetOutput(uint32_t pad, uint8_t level);
uint8_t PchGpioGetPadMode(uint32_t pad);
