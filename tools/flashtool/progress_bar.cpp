// Drawing the progress line from the library's call-back.
#include "progress_bar.h"

#include <cstdio>
#include <ostream>

namespace flashtool {

namespace {

// Draws a progress line while the library calls back. The call-back is a plain function without an
// object, so it reaches the bar through this pointer, which activate() sets and finish() or the
// destructor clears. activate() therefore has to come before the library starts and finish() after
// it ends. The blocks left are read from the caller's counter, not from the record, so that
// counter must live as long as the bar draws.
ProgressBar* g_active = nullptr;

std::string Clock(double seconds) {
  // 359999 seconds is 99:59:59, the longest time shown.
  if (seconds < 0 || seconds > 359999) return "--:--";
  // Rounded to the nearest second before it is split, so 59.6 gives "1:00" and not "0:60".
  unsigned s = static_cast<unsigned>(seconds + 0.5);
  char text[16];
  if (s >= 3600) std::snprintf(text, sizeof text, "%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(text, sizeof text, "%u:%02u", s / 60, s % 60);
  return text;
}

}  // namespace

std::string ProgressLine(uint32_t total, uint32_t remaining, double seconds, int width) {
  // A remaining count above the total counts as nothing done; the plain subtraction would wrap to
  // a huge number.
  uint32_t done = remaining > total ? 0 : total - remaining;
  // Widened to 64 bits so the product cannot overflow. A total of 0 gives a full bar.
  int filled = total ? static_cast<int>(uint64_t{done} * width / total) : width;
  std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
  double rate = seconds > 0 ? done / seconds : 0;
  // With 150 of 200 blocks done in 10 seconds the rate is 15 and the 50 left take "0:03". A rate
  // of 0 shows dashes instead of dividing by it.
  std::string left = done == total ? "0:00" : rate > 0 ? Clock((total - done) / rate) : "--:--";
  char text[96];
  std::snprintf(text, sizeof text, "  %u/%u blocks  %5.0f blk/s  %s left", done, total, rate, left.c_str());
  return bar + text;
}

ProgressBar::ProgressBar(std::ostream& err, uint32_t total, const uint32_t* counter, bool draw)
    : err_(err), total_(total), counter_(counter), draw_(draw), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
  // Another bar may have been activated since; its pointer must stay.
  if (g_active == this) g_active = nullptr;
}

void ProgressBar::activate() {
  g_active = this;
  // The clock starts again here, so time between construction and activation does not lower the
  // rate.
  start_ = last_ = std::chrono::steady_clock::now();
}

const ProgressBar* ProgressBar::Active() { return g_active; }

uintptr_t ProgressBar::CallbackValue() { return reinterpret_cast<uintptr_t>(&ProgressBar::Callback); }

void BK_CDECL ProgressBar::Callback(HWAX_PROGRESS_RECORD record) {
  if (g_active) g_active->tick(record);
}

void ProgressBar::tick(const HWAX_PROGRESS_RECORD& record) {
  // Calls are counted and tallied before the drawing tests, so the figures are complete even when
  // nothing is drawn.
  ++calls_;
  tally_.see(record);
  if (!draw_) return;
  auto now = std::chrono::steady_clock::now();
  // At most one redraw per 100 ms; drawn_ lets the first call draw at once.
  if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  draw();
}

void ProgressBar::draw() {
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  err_ << '\r' << ProgressLine(total_, *counter_, seconds) << std::flush;
  drawn_ = true;
}

void ProgressBar::finish() {
  seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (g_active == this) g_active = nullptr;
  if (!draw_) return;
  // Skips the 100 ms limit, so the last line shows the counter's final value.
  draw();
  err_ << '\n' << std::flush;
}

}  // namespace flashtool
