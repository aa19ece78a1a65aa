// Region, range and block writing with read-back verification.
#include "region_writer.h"

#include "../fwaccess/memory_routines.h"
#include "flash_channel.h"
#include "flash_service.h"
#include "flup_exports.h"
#include "region_table.h"

namespace {

constexpr uint32_t kBlockRetries = 20;

bool Equal(const uint8_t* a, const uint8_t* b, uint32_t length) {
  return length == 0 || CompareBytes(a, b, length) == 0;
}

// The counter counts down to 0 and stays there: an update that handles more blocks than its
// check counted (other flags, or no check) does not wrap it.
void CountDown() {
  if (FLUP_block_count != 0) --FLUP_block_count;
}

}  // namespace

bool WriteRange(const UpdateState& state, uint32_t offset, const uint8_t* data, uint32_t size) {
  if (state.CheckOnly()) {
    FLUP_block_count += BlocksIn(size);
    return true;
  }
  const uint8_t* flash = g_flash.window;
  while (size > 0) {
    const uint32_t n = size < kFlashBlockSize ? size : kFlashBlockSize;
    for (uint32_t retries = kBlockRetries;;) {
      // The last block of a range is always written.
      const bool different = size <= kFlashBlockSize || !Equal(flash + offset, data, n);
      if (!different) {
        CountDown();
        NotifyCallback(state);
        break;
      }
      FlashErase(state, offset, n);
      FlashWrite(state, offset, n, data);
      // Every byte is compared, a volume's header too: bytes the procedure programs later
      // (FV_US_MAIN's signature) are blank in the data as in the flash until then.
      if (Equal(flash + offset, data, n)) break;
      if (retries == 0) return false;
      --retries;
      ++FLUP_block_count;
    }
    offset += n;
    data += n;
    size -= n;
  }
  return true;
}

void SkipRegion(const UpdateState& state, uint32_t size) {
  const uint32_t blocks = BlocksIn(size);
  const uint32_t target = FLUP_block_count > blocks ? FLUP_block_count - blocks : 0;
  while (FLUP_block_count > target) {
    NotifyCallback(state);
    --FLUP_block_count;
  }
  NotifyCallback(state);
}

bool WriteRegion(const UpdateState& state, const char* name, const uint8_t* rom_image) {
  const FlashRegion* region = FindRegion(name);
  if (region == nullptr) return true;
  if (state.CheckOnly()) {
    FLUP_block_count += BlocksIn(region->size);
    return true;
  }
  if (!Equal(rom_image + region->offset, g_flash.window + region->offset, region->size))
    return WriteRange(state, region->offset, rom_image + region->offset, region->size);
  SkipRegion(state, region->size);
  return true;
}

bool CommitSignature(const UpdateState& state, const uint8_t* rom_image) {
  if (state.CheckOnly()) {
    ++FLUP_block_count;
    return true;
  }
  const FlashRegion* region = FindRegion("FV_US_MAIN");
  if (region == nullptr) return true;
  const uint32_t at = region->offset + kFvSignatureOffset;
  FlashWrite(state, at, 4, rom_image + at);
  return Equal(g_flash.window + at, rom_image + at, 4);
}
