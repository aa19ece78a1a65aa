// The check after an update: the image read back through the library against the capsule's.
//
// The library retries a block that does not read back and then gives up on it, still
// answering success; only a compare of the whole result shows it. The compare covers the
// ranges the update was meant to write (update_rules.h) and names every 4 KiB block in
// which a byte differs.
#pragma once

#include <cstdint>
#include <vector>

#include "update_rules.h"

namespace flashtool {

struct ImageCompare {
  uint64_t bytes_compared = 0;
  std::vector<uint32_t> differing_blocks;  // flash offsets of 4 KiB blocks, ascending
};

ImageCompare CompareImages(const uint8_t* readback, const uint8_t* image, const std::vector<Span>& spans);

}  // namespace flashtool
