// The serprog byte protocol as a programmer receives it: the command bytes, the shape of each
// command's parameters, and the pure parser that finds one whole frame at the front of what a
// connection has received. No I/O here; serprog_device.h answers the frames.
//
// A frame is the command byte and its parameters: a fixed number of bytes, plus for the SPI
// operation the 24-bit write and read lengths and the bytes to write. The protocol lets a
// programmer answer an opcode it does not know with NAK alone: its parameters are unknown, so
// the parser takes such a command as one byte. A length past the programmer's maxima cannot
// be skipped safely (the bytes that follow are data, not commands), so it ends the
// connection after the NAK.
#pragma once

#include <cstddef>
#include <cstdint>

namespace serprog {

inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint16_t kInterfaceVersion = 1;
inline constexpr uint8_t kBusSpi = 0x08;  // bus-type flags: parallel 1, LPC 2, FWH 4, SPI 8

enum Command : uint8_t {
  kNop = 0x00,
  kQueryInterface = 0x01,
  kQueryCommandMap = 0x02,
  kQueryName = 0x03,
  kQuerySerialBuffer = 0x04,
  kQueryBusTypes = 0x05,
  kQueryOpBuffer = 0x07,
  kQueryWriteMax = 0x08,
  kOpBufferInit = 0x0B,
  kOpBufferDelay = 0x0E,
  kOpBufferExecute = 0x0F,
  kSyncNop = 0x10,
  kQueryReadMax = 0x11,
  kSetBusType = 0x12,
  kSpiOperation = 0x13,
  kSetSpiFrequency = 0x14,
  kSetPinState = 0x15,
};

// The commands this programmer implements, with their parameter bytes (for the SPI
// operation, the six length bytes before the data). The command map is this table.
struct CommandShape {
  uint8_t command;
  uint8_t parameter_bytes;
};
inline constexpr CommandShape kCommands[] = {
    {kNop, 0},           {kQueryInterface, 0},  {kQueryCommandMap, 0}, {kQueryName, 0},
    {kQuerySerialBuffer, 0}, {kQueryBusTypes, 0}, {kQueryOpBuffer, 0},   {kQueryWriteMax, 0},
    {kOpBufferInit, 0},  {kOpBufferDelay, 4},   {kOpBufferExecute, 0}, {kSyncNop, 0},
    {kQueryReadMax, 0},  {kSetBusType, 1},      {kSpiOperation, 6},    {kSetSpiFrequency, 4},
    {kSetPinState, 1},
};

struct Limits {
  uint32_t max_write;  // bytes an SPI operation may write (Q_WRNMAXLEN)
  uint32_t max_read;   // bytes it may read back (Q_RDNMAXLEN)
};

struct Frame {
  uint8_t command = 0;
  const uint8_t* parameters = nullptr;  // parameter_bytes of them
  const uint8_t* data = nullptr;        // the SPI operation's bytes to write
  uint32_t write_length = 0;
  uint32_t read_length = 0;
};

enum class ParseResult {
  kFrame,           // a whole frame: answer it, drop `consumed` bytes
  kIncomplete,      // wait for more bytes (nothing consumed)
  kUnknown,         // an opcode this programmer lacks: NAK, drop one byte
  kPastMaxima,      // an SPI operation longer than the limits: NAK and close
};

struct Parsed {
  ParseResult result = ParseResult::kIncomplete;
  size_t consumed = 0;
  Frame frame;
};

const CommandShape* FindCommand(uint8_t command);
Parsed ParseFrame(const uint8_t* bytes, size_t size, const Limits& limits);

// Little-endian fields of 16, 24 and 32 bits, as the protocol sends them.
inline uint32_t Field(const uint8_t* bytes, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) value |= uint32_t(bytes[i]) << (8 * i);
  return value;
}

}  // namespace serprog
