// A serprog programmer's side of the protocol, apart from any socket: it answers the frames
// a connection received (serprog_frame.h) and drives an SPI chip through SpiTarget.
//
// What it answers: the queries (interface version 1, the command map made from the command
// table, its name, a serial buffer of 0xFFFF since the stream has flow control, SPI as the
// only bus, the operation buffer's size, the write and read maxima), NOP and SYNCNOP (NAK then
// ACK), the bus type (SPI, alone or among others), the SPI clock (any rate up to the
// maximum; a request above it gets the maximum, 0 is refused), the pin drivers (an SPI
// operation with the drivers off is refused), the operation buffer (delays only: this is an
// SPI programmer, so the parallel writes are not in its map) and the SPI operation itself.
// The time on the chip's pins is the host's delays plus the bits clocked at the set rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "serprog_frame.h"

namespace serprog {

// The chip on the programmer's pins.
class SpiTarget {
 public:
  virtual ~SpiTarget() = default;
  // One chip-select frame: write `out`, then read `in_length` bytes into `in`.
  virtual void transfer(const uint8_t* out, size_t out_length, uint8_t* in, size_t in_length) = 0;
  // Time passing on the pins.
  virtual void pass(uint64_t ns) = 0;
};

struct DeviceSettings {
  Limits limits = {0x1000, 0x100000};  // 4 KiB written, 1 MiB read per SPI operation
  uint16_t op_buffer_size = 0x1000;
  uint32_t max_spi_hz = 50'000'000;
  const char* name = "boardkit vboard";  // at most 16 characters
};

class Device {
 public:
  explicit Device(SpiTarget& target, DeviceSettings settings = {});

  // Answers the whole frames at the front of `bytes`, appending the replies to `reply`, and
  // returns how many bytes it used (a partial frame stays for the next call). It stops once
  // `reply` holds `reply_limit` bytes or more. Sets `close` when the connection must end: a
  // length past the maxima, after its NAK.
  size_t consume(const uint8_t* bytes, size_t size, std::vector<uint8_t>& reply, bool& close,
                 size_t reply_limit = SIZE_MAX);

  const DeviceSettings& settings() const { return settings_; }
  uint32_t spi_hz() const { return spi_hz_; }
  bool pins_enabled() const { return pins_enabled_; }
  // The command map: bit N of byte N/8 for each implemented command.
  static std::vector<uint8_t> CommandMap();

 private:
  void answer(const Frame& frame, std::vector<uint8_t>& reply);
  void spi_operation(const Frame& frame, std::vector<uint8_t>& reply);

  SpiTarget& target_;
  DeviceSettings settings_;
  uint32_t spi_hz_;
  bool pins_enabled_ = true;
  uint32_t op_buffer_used_ = 0;
  uint64_t op_buffer_delay_us_ = 0;  // the delays queued in the operation buffer
};

}  // namespace serprog
