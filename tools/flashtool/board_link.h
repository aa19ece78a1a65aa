// The board as flashtool reaches it: the driver's control interface (hwax_control.h) and
// nothing of the board's own code, so the tool drives any board that offers those calls.
// Each wrapper throws UsageError with the board's reason when a call fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/hwax/hwax_control.h"

namespace flashtool::board {

std::filesystem::path DefaultDir();
// Opens the board of DIR, as a reader (the lock shared, never saved) with `to_read`.
void Open(const std::filesystem::path& dir, bool to_read = false);
void Save();

void SetTrace(bool enabled);  // also clears it
std::string TraceJson();

// The whole flash chip as it stands (board side, no driver call).
std::vector<uint8_t> ReadFlash(uint32_t size);

// The whole flash chip, read-only, without a copy (HwaxMapFlash) while this object holds
// it. Read it before the library changes the flash: natively it shows later erases and
// programs, elsewhere it is a copy.
class FlashImage {
 public:
  FlashImage() = default;
  ~FlashImage() { release(); }
  FlashImage(FlashImage&& other) noexcept;
  FlashImage& operator=(FlashImage&& other) noexcept;
  FlashImage(const FlashImage&) = delete;
  FlashImage& operator=(const FlashImage&) = delete;

  const uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  void release();

 private:
  friend FlashImage MapFlash();
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};
FlashImage MapFlash();

// What the board's BIOS will do at its next restart.
bool PendingCapsule();
bool ClearNvScheduled();

// A capsule of the 16 MiB ROM image tagged for this board; the tag state of a capsule
// ("valid", "missing", "mismatch").
std::vector<uint8_t> BuildCapsule(const std::vector<uint8_t>& rom);
std::string TagState(const uint8_t* capsule, size_t size);

// `handler` runs when the board halts (a power loss, a reset), after its state was saved;
// null removes it. Why that save failed, or empty.
void OnHalt(HWAX_HALT_FN handler);
std::string HaltSaveError();

}  // namespace flashtool::board
