// The flash chip's map (flash_map.h): the blocks handed to flashtool's result picture as the
// progress records an update of them would have sent.
#include "flash_map.h"

#include <algorithm>
#include <cstring>

#include "flash_picture.h"
#include "flash_plan.h"
#include "svg_writer.h"
#include "write_tally.h"

namespace boardctl::serve {

namespace {

// Compares two flash images block by block, and draws the chip with a given list of blocks marked.
// No real update is needed for the drawing: records are built by hand for each listed block and
// fed to a tally, which is then combined with a plan made from the same image on both sides. The
// two halves share one unit, since a block number times 4096 is its byte offset.
constexpr size_t kBlock = 4096;
constexpr size_t kChipSize = 16u << 20;

HWAX_PROGRESS_RECORD Request(uint8_t command, uint32_t offset, uint32_t count) {
  HWAX_PROGRESS_RECORD r{};
  for (int i = 0; i < 4; ++i) {
    // Both numbers go in low byte first: offset 0x12000 fills bytes 4 to 7 with 00 20 01 00.
    r.bytes[4 + i] = uint8_t(offset >> (8 * i));
    r.bytes[8 + i] = uint8_t(count >> (8 * i));
  }
  r.bytes[16] = command;
  return r;
}

bool Erased(const uint8_t* block) {
  return std::all_of(block, block + kBlock, [](uint8_t b) { return b == 0xFF; });
}

}  // namespace

std::vector<uint32_t> ChangedBlocks(const uint8_t* before, const uint8_t* after, size_t size) {
  std::vector<uint32_t> changed;
  // A tail shorter than a block is not compared: of 10000 bytes, only blocks 0 and 1 are.
  for (size_t at = 0; at + kBlock <= size; at += kBlock)
    if (std::memcmp(before + at, after + at, kBlock) != 0) changed.push_back(uint32_t(at / kBlock));
  return changed;
}

std::string DrawFlashMap(const uint8_t* flash, size_t size, const std::vector<uint32_t>& written,
                         const std::string& caption) {
  if (size != kChipSize) {
    tools_common::SvgWriter svg(480, 40);
    svg.text(8, 24, "the board's flash is " + std::to_string(size) + " bytes; the map draws a 16 MiB chip");
    return svg.finish();
  }
  flashtool::WriteTally tally;
  for (uint32_t block : written) {
    // Callers must keep block numbers below 4096, as the offset indexes `flash` directly.
    const uint32_t offset = uint32_t(block * kBlock);
    tally.see(Request(0x22, offset, kBlock));
    if (!Erased(flash + offset)) tally.see(Request(0x23, offset, kBlock));
  }
  const flashtool::FlashPlan kept = flashtool::PlanNothing(flash, flash);
  const flashtool::FlashPlan done = flashtool::ResultOf(kept, tally, {}, false);
  return flashtool::DrawFlash(done, {caption, "", ""});
}

}  // namespace boardctl::serve
