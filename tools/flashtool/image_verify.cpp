// Block-wise compare of two flash images over given ranges.
#include "image_verify.h"

#include <algorithm>
#include <cstring>

namespace flashtool {

namespace {

constexpr uint32_t kBlock = 0x1000;

}  // namespace

ImageCompare CompareImages(const uint8_t* readback, const uint8_t* image, const std::vector<Span>& spans) {
  ImageCompare result;
  for (Span span : spans) {
    result.bytes_compared += span.size;
    for (uint32_t at = span.offset, end = span.offset + span.size; at < end;) {
      // To the end of this 4 KiB block or of the range, whichever comes first.
      const uint32_t next = std::min(end, (at & ~(kBlock - 1)) + kBlock);
      const uint32_t block = at & ~(kBlock - 1);
      if (std::memcmp(readback + at, image + at, next - at) != 0 &&
          (result.differing_blocks.empty() || result.differing_blocks.back() != block))
        result.differing_blocks.push_back(block);
      at = next;
    }
  }
  std::sort(result.differing_blocks.begin(), result.differing_blocks.end());
  result.differing_blocks.erase(std::unique(result.differing_blocks.begin(), result.differing_blocks.end()),
                                result.differing_blocks.end());
  return result;
}

}  // namespace flashtool
