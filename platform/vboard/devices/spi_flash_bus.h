// The flash chip's own SPI interface: the NOR command set an external programmer clipped onto
// the chip's pins speaks (a 128 Mbit part with a 256-byte page and 4 KiB sectors).
//
// Every erase and program goes through the array the firmware's flash services use
// (spi_flash.h), one SpiFlash operation per 4 KiB sector erased and per run of a page
// programmed, so the counters, the log, the trace and the fault rules apply as they do to the
// firmware (a stuck byte stays stuck, a power loss halts the board).
//
// One transfer() is one chip-select frame: the host shifts `out` in, then clocks `in` out,
// as a half-duplex programmer does. The chip acts on the frame at chip-select high, as the
// part does: a program or erase runs only with the write-enable latch set and a frame of the
// right length, and clears the latch when it ends. While it runs the chip is busy for the
// time of the timing table below: a status read shows the busy bit, every other command is
// ignored (its read bytes float high). The chip keeps its own time in nanoseconds (pass());
// the board's clock follows it in whole milliseconds. A status read that finds the chip busy
// lets the rest of the operation's time pass, as the host's polling does on the real part, so
// a host that never waits still gets through.
//
// What the chip answers on its pins beyond the array: JEDEC id (profile "spi_flash/jedec_id",
// default the part's 0xEF4018), the electronic signature (0xAB) and manufacturer/device id
// (0x90), three status registers. Their protection bits read back as written and protect
// nothing; they last as long as the bus (one programmer session).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vboard {

class Board;
class SpiFlash;

// Datasheet figures (typical) of the part, in microseconds.
struct SpiNorTiming {
  uint32_t page_program_us;
  uint32_t sector_erase_us;   // 4 KiB
  uint32_t block32_erase_us;  // 32 KiB
  uint32_t block64_erase_us;  // 64 KiB
  uint32_t chip_erase_us;
  uint32_t status_write_us;
};
inline constexpr SpiNorTiming kSpiNorTiming = {700, 45'000, 120'000, 150'000, 40'000'000, 10'000};

// The commands the chip decodes, as data.
enum class SpiNorOp : uint8_t {
  kReadId, kReadSignature, kReadMfrDevice, kReadStatus, kWriteStatus, kWriteEnable, kWriteDisable,
  kRead, kPageProgram, kErase, kChipErase,
};
struct SpiNorCommand {
  uint8_t opcode;
  SpiNorOp op;
  uint8_t address_bytes;  // after the opcode
  uint8_t dummy_bytes;    // after the address
  uint8_t status_index;   // kReadStatus / kWriteStatus: which register (0, 1, 2)
  uint32_t erase_size;    // kErase
};
inline constexpr SpiNorCommand kSpiNorCommands[] = {
    {0x9F, SpiNorOp::kReadId, 0, 0, 0, 0},
    {0xAB, SpiNorOp::kReadSignature, 0, 3, 0, 0},
    {0x90, SpiNorOp::kReadMfrDevice, 3, 0, 0, 0},
    {0x05, SpiNorOp::kReadStatus, 0, 0, 0, 0},
    {0x35, SpiNorOp::kReadStatus, 0, 0, 1, 0},
    {0x15, SpiNorOp::kReadStatus, 0, 0, 2, 0},
    {0x01, SpiNorOp::kWriteStatus, 0, 0, 0, 0},  // one byte: register 1; two: registers 1 and 2
    {0x31, SpiNorOp::kWriteStatus, 0, 0, 1, 0},
    {0x11, SpiNorOp::kWriteStatus, 0, 0, 2, 0},
    {0x06, SpiNorOp::kWriteEnable, 0, 0, 0, 0},
    {0x04, SpiNorOp::kWriteDisable, 0, 0, 0, 0},
    {0x03, SpiNorOp::kRead, 3, 0, 0, 0},
    {0x0B, SpiNorOp::kRead, 3, 1, 0, 0},  // fast read: one dummy byte
    {0x02, SpiNorOp::kPageProgram, 3, 0, 0, 0},
    {0x20, SpiNorOp::kErase, 3, 0, 0, 0x1000},
    {0x52, SpiNorOp::kErase, 3, 0, 0, 0x8000},
    {0xD8, SpiNorOp::kErase, 3, 0, 0, 0x10000},
    {0x60, SpiNorOp::kChipErase, 0, 0, 0, 0},
    {0xC7, SpiNorOp::kChipErase, 0, 0, 0, 0},
};

class SpiFlashBus {
 public:
  static constexpr uint32_t kPageSize = 256;
  static constexpr uint8_t kStatusBusy = 0x01;
  static constexpr uint8_t kStatusWriteEnable = 0x02;
  static constexpr uint32_t kDefaultJedecId = 0xEF4018;

  SpiFlashBus(Board& board, SpiFlash& flash, uint32_t jedec_id);

  // One chip-select frame (see above). `in` may be null when in_length is 0.
  void transfer(const uint8_t* out, size_t out_length, uint8_t* in, size_t in_length);
  // Time passing on the chip's pins (the host waiting, the bits being clocked).
  void pass(uint64_t ns);

  bool busy() const { return now_ns_ < busy_until_ns_; }
  uint8_t status(int index) const;
  uint64_t chip_time_ns() const { return now_ns_ - start_ns_; }  // since the bus was made

 private:
  const SpiNorCommand* find(uint8_t opcode) const;
  void read_array(uint32_t address, uint8_t* in, size_t length) const;
  void page_program(uint32_t address, const uint8_t* data, size_t length);
  void erase(uint32_t address, uint32_t size);
  void write_status(int first, const uint8_t* data, size_t length);
  void start_busy(uint32_t us);
  void reply(const uint8_t* bytes, size_t count, uint8_t* in, size_t in_length) const;

  Board& board_;
  SpiFlash& flash_;
  uint32_t jedec_id_;
  uint64_t start_ns_;
  uint64_t now_ns_;
  uint64_t busy_until_ns_ = 0;
  bool write_enabled_ = false;
  std::array<uint8_t, 3> status_{};  // the registers' stored bits (busy and latch come from state)
};

}  // namespace vboard
