// What the library wrote, as the tool sees it in the progress records.
//
// Before every flash request the library calls the progress call-back with its 17-byte
// command record: the data buffer's address, the flash offset, the byte count, a checksum
// and the command (0x22 erase, 0x23 program). Between requests it calls back again with the
// record unchanged (once per block it skips), so a record equal to the one before is no new
// request. Erases are of 4 KiB blocks; a program is one block or less.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/hwax/hwax.h"

namespace flashtool {

class WriteTally {
 public:
  void see(const HWAX_PROGRESS_RECORD& record);

  uint64_t erases() const { return erases_; }
  uint64_t programs() const { return programs_; }
  uint64_t bytes_programmed() const { return bytes_; }
  // Names of the regions erased or programmed, in flash order.
  std::vector<std::string> regions() const;
  // Erase and program requests seen for the 4 KiB block at flash offset `block * 4096`
  // (a block the library retries counts each time).
  uint32_t erases_of(uint32_t block) const { return block < block_erases_.size() ? block_erases_[block] : 0; }
  uint32_t programs_of(uint32_t block) const { return block < block_programs_.size() ? block_programs_[block] : 0; }

 private:
  std::array<uint8_t, 17> last_{};
  bool seen_ = false;
  uint64_t erases_ = 0, programs_ = 0, bytes_ = 0;
  std::set<uint32_t> region_offsets_;
  std::vector<uint32_t> block_erases_, block_programs_;  // by block, sized on the first request
};

}  // namespace flashtool
