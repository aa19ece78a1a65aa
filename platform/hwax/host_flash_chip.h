// The board's flash chip as an external programmer reaches it on the chip's pins, for a
// native host (`boardctl board programmer`), without the board's own headers. libhwax.so
// exports it (native builds only).
//
// A FlashChipSession holds one state directory's board alone (its exclusive lock) and marks
// it as held by a programmer, so other runs are told at once that the board is off. The
// chip answers its SPI command set (platform/vboard/devices/spi_flash_bus.h) over the array
// the firmware uses, with its counters, trace and fault rules. Nothing reaches the state
// directory until save(), which saves like every tool (the flash as a patch of the sectors
// that changed, in one transaction); a session closed or killed before it leaves the board as
// it was. A power loss (a fault rule) halts the board as it does under any tool: the board
// saves its state as it stands and the chip answers nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace hwax {

struct FlashChipSummary {
  uint64_t erases = 0;  // 4 KiB sectors
  uint64_t programs = 0;
  uint64_t bytes_programmed = 0;
  uint64_t failures = 0;
  uint64_t chip_time_ns = 0;  // what the chip's operations and the host's waits took
};

class FlashChipSession {
 public:
  // Throws BoardLockError (another run holds the board) or BoardProfileError.
  static std::unique_ptr<FlashChipSession> Open(const std::filesystem::path& dir);
  ~FlashChipSession();
  FlashChipSession(const FlashChipSession&) = delete;
  FlashChipSession& operator=(const FlashChipSession&) = delete;

  // One chip-select frame: `out` shifted in, then `in_length` bytes clocked out.
  void transfer(const uint8_t* out, size_t out_length, uint8_t* in, size_t in_length);
  // Time passing on the chip's pins.
  void pass(uint64_t ns);

  FlashChipSummary summary() const;
  // The power-loss text when the board halted ("power lost after flash operation 40 ..."),
  // else empty.
  std::string halt_detail() const;
  // Saves the board's state in one transaction; throws BoardSaveError with the reason.
  void save();

 private:
  struct State;
  explicit FlashChipSession(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace hwax
