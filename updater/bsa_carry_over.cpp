// "BSA_" block search and carry-over.
#include "bsa_carry_over.h"

#include "../fwaccess/memory_routines.h"
#include "../fwaccess/le_fields.h"
#include "region_table.h"

namespace {

constexpr uint32_t kBlockHeader = 8;  // tag, length

// Offset of the first "BSA_" inside the region, or -1 when absent or when the block it
// starts does not fit in what is left of the region.
int64_t FindBlock(const uint8_t* region, uint32_t size, uint32_t* length) {
  const uint32_t tag = Tag4("BSA_");
  for (uint32_t i = 0; i + 4 <= size; ++i) {
    if (region[i] != 'B' || LoadLe32(region + i) != tag) continue;
    if (uint64_t(i) + kBlockHeader > size) return -1;
    *length = LoadLe32(region + i + 4);
    if (uint64_t(i) + kBlockHeader + *length > size) return -1;
    return i;
  }
  return -1;
}

}  // namespace

void CarryOverBsaBlock(const uint8_t* installed, uint8_t* rom_image) {
  const FlashRegion* region = FindRegion("FV_US_MAIN");
  if (region == nullptr) return;
  uint32_t installed_length = 0, image_length = 0;
  const int64_t from = FindBlock(installed + region->offset, region->size, &installed_length);
  if (from < 0) return;
  const int64_t to = FindBlock(rom_image + region->offset, region->size, &image_length);
  if (to < 0 || installed_length != image_length || installed_length == 0) return;
  CopyBytes(rom_image + region->offset + to + kBlockHeader,
            installed + region->offset + from + kBlockHeader, installed_length);
}
