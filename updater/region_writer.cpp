// Region, range and block writing with read-back verification.
#include "region_writer.h"

#include "../fwaccess/memory_routines.h"
#include "../fwaccess/le_fields.h"
#include "flash_channel.h"
#include "flash_service.h"
#include "flup_exports.h"
#include "region_table.h"

namespace {

constexpr uint32_t kBlockRetries = 20;
constexpr uint32_t kFvHeaderLengthField = 48;  // 16-bit
constexpr uint32_t kFvExtHeaderOffsetField = 52;  // 16-bit
constexpr uint32_t kFvExtHeaderSizeField = 16;  // 32-bit, inside the extended header
constexpr uint32_t kFfsFileHeaderSize = 24;

bool Equal(const uint8_t* a, const uint8_t* b, uint32_t length) {
  return length == 0 || CompareBytes(a, b, length) == 0;
}

// Leading bytes of a firmware-volume header block that the read-back leaves out: the header,
// and with an extended header the file header before it and the extended header itself.
// Fields that point outside the block, or a skip longer than the block, are not trusted: the
// block is then compared whole.
uint32_t ReadBackSkip(const uint8_t* block, uint32_t n) {
  if (n < kFvExtHeaderOffsetField + 2) return 0;
  if (LoadLe32(block + kFvSignatureOffset) != Tag4("_FVH")) return 0;
  uint64_t skip = LoadLe16(block + kFvHeaderLengthField);
  const uint32_t ext = LoadLe16(block + kFvExtHeaderOffsetField);
  if (ext != 0) {
    if (uint64_t(ext) + kFvExtHeaderSizeField + 4 > n) return 0;
    skip += uint64_t(LoadLe32(block + ext + kFvExtHeaderSizeField)) + kFfsFileHeaderSize;
  }
  return skip <= n ? uint32_t(skip) : 0;
}

}  // namespace

void WriteRange(const UpdateState& state, uint32_t offset, const uint8_t* data, uint32_t size) {
  if (state.CheckOnly()) {
    FLUP_block_count += BlocksIn(size);
    return;
  }
  const uint8_t* flash = g_flash.window;
  bool first = true;
  while (size > 0) {
    const uint32_t n = size < kFlashBlockSize ? size : kFlashBlockSize;
    const uint32_t skip = first ? ReadBackSkip(data, n) : 0;
    for (uint32_t retries = kBlockRetries;;) {
      // The last block of a range is always written.
      const bool different = size <= kFlashBlockSize || !Equal(flash + offset, data, n);
      if (!different) {
        --FLUP_block_count;
        NotifyCallback(state);
        break;
      }
      FlashErase(state, offset, n);
      FlashWrite(state, offset, n, data);
      if (Equal(flash + offset + skip, data + skip, n - skip)) break;
      if (retries == 0) break;
      --retries;
      ++FLUP_block_count;
    }
    offset += n;
    data += n;
    size -= n;
    first = false;
  }
}

void SkipRegion(const UpdateState& state, uint32_t size) {
  const uint32_t target = FLUP_block_count - BlocksIn(size);
  while (FLUP_block_count > target) {
    NotifyCallback(state);
    --FLUP_block_count;
  }
  NotifyCallback(state);
}

void WriteRegion(const UpdateState& state, const char* name, const uint8_t* rom_image) {
  const FlashRegion* region = FindRegion(name);
  if (region == nullptr) return;
  if (state.CheckOnly()) {
    FLUP_block_count += BlocksIn(region->size);
    return;
  }
  if (!Equal(rom_image + region->offset, g_flash.window + region->offset, region->size))
    WriteRange(state, region->offset, rom_image + region->offset, region->size);
  else
    SkipRegion(state, region->size);
}

void CommitSignature(const UpdateState& state, const uint8_t* rom_image) {
  if (state.CheckOnly()) {
    ++FLUP_block_count;
    return;
  }
  const FlashRegion* region = FindRegion("FV_US_MAIN");
  if (region == nullptr) return;
  const uint32_t at = region->offset + kFvSignatureOffset;
  FlashWrite(state, at, 4, rom_image + at);
}
