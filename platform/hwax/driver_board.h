// The board a driver operation runs on, and how a program that never opened one keeps it.
//
// A host that opens its board through the control interface (HwaxOpenBoard, HwaxOpenProfile)
// or a test that opens one natively works on that board as before: it decides when to save,
// and a board of a state directory holds the directory's lock for its life.
//
// A program that opened none (a Windows program that only loads the plug-in or the update
// library) gets the board the tools use: the first driver operation opens the state
// directory DefaultStateDir() names ($BOARDKIT_BOARD, else the per-user default), making the
// built-in board there on first use. With BOARDKIT_BOARD_IN_MEMORY=1 it gets the built-in
// board in memory instead, as tests do. The driver's own board is shared with other runs:
//   - a driver operation holds the directory's lock while it runs, and keeps it a few
//     milliseconds after for the next operation of a burst (a GetItem is a dozen driver
//     calls, an update thousands); a keeper thread lets it go once the burst is over, or at
//     once when another run waits for the board (a tuning host keeps the driver loaded for
//     hours, and boardctl must still get in). An operation that takes the lock again first
//     re-reads what another run saved meanwhile (the clock, the variables, the flash), unless
//     the board's generation shows that no other run held it exclusively;
//   - what the flash chip erased or programmed is saved once the BIOS's flash access ends
//     (the update library ends it at the end of each update call), before the lock is
//     dropped, so a completed update is on disk even if the program is killed next; with
//     BOARDKIT_FLASH_SAVE=request after every flash request instead (each save writes
//     flash.bin, docs/host-authors.md has the cost); the variable store saves itself at
//     every change; the rest (device registers, the clock) is saved when the process
//     detaches the driver.
// A save that fails is reported on the debug output and in the trace; the next open carries
// out or removes what it left, as for the tools.
#pragma once

#include "../vboard/board.h"

namespace hwax {

// One driver operation: the board to run it on, under the lock while it lasts.
class DriverOperation {
 public:
  DriverOperation();
  ~DriverOperation();
  DriverOperation(const DriverOperation&) = delete;
  DriverOperation& operator=(const DriverOperation&) = delete;

  vboard::Board& board() { return *board_; }

 private:
  vboard::Board* board_ = nullptr;
};

// The process detaches the driver: saves the driver's own board and lets its directory go.
void DetachDriverBoard();

// The control interface opened a board on purpose: the driver's own board, if any, is saved
// and given up first (its lock is not held, so opening the same directory does not wait).
void ForgetDriverBoard();

// Whether the current board is the driver's own (opened by a driver operation).
bool DriverOwnsBoard();

}  // namespace hwax
