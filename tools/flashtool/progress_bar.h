// The update's progress bar on stderr.
//
// The update library counts FLUP_block_count down from the number the check gave while it
// writes, and calls the tool's progress call-back (through HWAX's SEG32_CALLBACK) before its
// flash requests. The call-back reads the counter and redraws one line: blocks done of the
// total, the rate and the time left. It is drawn only when stderr is a terminal, at most ten
// times a second, and closed with a line break at the end. Every record the call-back gets
// also goes to the bar's WriteTally, which counts what the library erased and programmed.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "platform/hwax/hwax.h"
#include "write_tally.h"

namespace flashtool {

// "[##########..........]  1386/2773 blocks   512 blk/s   0:02 left". `remaining` above
// `total` (the counter wrapped below 0 in an update without a check) counts as none done.
std::string ProgressLine(uint32_t total, uint32_t remaining, double seconds, int width = 30);

class ProgressBar {
 public:
  ProgressBar(std::ostream& err, uint32_t total, const uint32_t* counter, bool draw);
  ~ProgressBar();
  // Installs this bar as the one the call-back draws (one at a time).
  void activate();
  void finish();
  uint64_t calls() const { return calls_; }
  const WriteTally& tally() const { return tally_; }
  // Seconds from activate() to finish().
  double seconds() const { return seconds_; }

  // The bar the call-back draws now, or null.
  static const ProgressBar* Active();

  // The value to pass as FLUP_update_bios_firmware's callback argument.
  static uintptr_t CallbackValue();

 private:
  static void BK_CDECL Callback(HWAX_PROGRESS_RECORD record);
  void tick(const HWAX_PROGRESS_RECORD& record);
  void draw();

  std::ostream& err_;
  uint32_t total_;
  const uint32_t* counter_;
  bool draw_;
  bool drawn_ = false;
  uint64_t calls_ = 0;
  WriteTally tally_;
  double seconds_ = 0;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace flashtool
