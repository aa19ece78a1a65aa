// Counting the library's erase and program requests from its progress records.
#include "write_tally.h"

#include <cstring>

#include "firmware/flash_layout.h"

namespace flashtool {

namespace {

namespace fw = firmware;

constexpr uint8_t kCommandErase = 0x22, kCommandProgram = 0x23;
// Byte positions inside the 17-byte record; the command is its last byte.
constexpr size_t kOffsetField = 4, kCountField = 8, kCommandField = 16;

// Little-endian: bytes 00 10 50 00 give 0x00501000. The top byte is widened to unsigned first, so
// its shift cannot reach an int's sign bit.
uint32_t Field32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace

void WriteTally::see(const HWAX_PROGRESS_RECORD& record) {
  // last_ starts as zeros, so without seen_ a first record of zeros would pass for a repeat.
  if (seen_ && std::memcmp(last_.data(), record.bytes, last_.size()) == 0) return;
  seen_ = true;
  // Records with other commands are remembered too, so one of them between two equal requests
  // makes the second count again.
  std::memcpy(last_.data(), record.bytes, last_.size());
  const uint8_t command = record.bytes[kCommandField];
  if (command != kCommandErase && command != kCommandProgram) return;
  const uint32_t offset = Field32(record.bytes + kOffsetField);
  if (block_erases_.empty()) {
    block_erases_.resize(fw::kFlashSize / fw::kSectorSize);
    block_programs_.resize(fw::kFlashSize / fw::kSectorSize);
  }
  // An offset beyond the flash still adds to the totals but to no block.
  const uint32_t block = offset / fw::kSectorSize;
  if (command == kCommandErase) {
    ++erases_;
    if (block < block_erases_.size()) ++block_erases_[block];
  } else {
    ++programs_;
    bytes_ += Field32(record.bytes + kCountField);
    if (block < block_programs_.size()) ++block_programs_[block];
  }
  if (const auto* region = fw::RegionAt(offset)) region_offsets_.insert(region->offset);
}

// The set sorts by region start, which gives flash order and names each region once.
std::vector<std::string> WriteTally::regions() const {
  std::vector<std::string> names;
  for (uint32_t offset : region_offsets_) names.emplace_back(fw::RegionAt(offset)->name);
  return names;
}

}  // namespace flashtool
