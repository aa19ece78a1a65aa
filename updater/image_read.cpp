// FLUP_get_bios_image: copies the installed BIOS part of the flash (everything above the ME
// region) into the caller's 16 MiB buffer at the same offsets, from the flash window.
#include "../fwaccess/memory_routines.h"
#include "flash_channel.h"
#include "flup_exports.h"
#include "messages.h"
#include "region_table.h"
#include "rom_id.h"
#include "status_codes.h"

extern "C" uint32_t FLUP_get_bios_image(void* buffer, uint32_t* length) {
  StoreMessage(kMsgBiosSize);
  if (buffer == nullptr || length == nullptr || *length < kFlashSize)
    return STATUS_BUFFER_TOO_SMALL;
  RomId rom_id;
  if (!ReadRomId(rom_id)) return STATUS_NOT_FOUND;
  if (!PlatformCodeMatches(rom_id)) return STATUS_PLATFORM_MISMATCH;
  const uint32_t opened = OpenFlashChannel();
  if (opened != STATUS_SUCCESS) return opened;
  const FlashRegion* me = FindRegion("ME");
  const uint32_t start = me != nullptr ? me->size : 0;
  CopyBytes(static_cast<uint8_t*>(buffer) + start, g_flash.window + start, kFlashSize - start);
  *length = kFlashSize;
  CloseFlashChannel();
  StoreMessage(kMsgImageRead);
  return STATUS_SUCCESS;
}
