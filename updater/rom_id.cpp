// ROM-id search and the identity and intact checks.
//
// The ROM-id follows a GUID that the firmware places at an 8-byte aligned offset; the search
// takes the highest occurrence, then looks upwards from it for "$BOOTEFI$".
#include "rom_id.h"

#include "../fwaccess/le_fields.h"
#include "../fwaccess/memory_routines.h"
#include "flash_channel.h"
#include "region_table.h"
#include "status_codes.h"

namespace {

// {4CC14F19-C626-4AB6-9DEA-CA6C01FD10CD}
constexpr uint8_t kRomIdGuid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                    0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};
constexpr uint8_t kBootEfi[9] = {'$', 'B', 'O', 'O', 'T', 'E', 'F', 'I', '$'};

// Compared with their terminators; the platform code as exactly five bytes.
constexpr char kModel[] = "QV-N215L-T3-K8";
constexpr char kCustomer[] = "SI";
constexpr char kPlatform[5] = {'R', '7', '3', '1', '4'};
constexpr uint32_t kModelField = 14, kCustomerField = 74, kPlatformField = 106,
                   kAcceptByteField = 11;

// Regions whose signature a partial update relies on; names missing from the table pass.
constexpr const char* kIntactRegions[] = {"NVRAM", "FV_US_MAIN", "FV_MAIN", "FV_BB",
                                          "FV_BB_AFTER_MEMORY"};

bool FieldEquals(const RomId& id, uint32_t field, const char* text, uint32_t length) {
  return BytesEqual(id.bytes + field, reinterpret_cast<const uint8_t*>(text), length);
}

// Highest 8-byte aligned offset holding the GUID; 0 when absent (a hit at 0 does not count).
uint32_t FindRomIdGuid(const uint8_t* window) {
  const uint32_t first = LoadLe32(kRomIdGuid);
  for (uint32_t offset = kFlashSize - 16; offset != 0; offset -= 8) {
    if (LoadLe32(window + offset) == first && BytesEqual(window + offset, kRomIdGuid, 16))
      return offset;
  }
  return 0;
}

bool IntactCheck() {
  HWAX_HANDLE handle = nullptr;
  const uint8_t* window = MapFlashWindow(&handle);
  // A flash that cannot be looked at is not taken as intact.
  if (window == nullptr) return false;
  bool intact = true;
  for (const char* name : kIntactRegions) {
    const FlashRegion* region = FindRegion(name);
    if (region != nullptr && LoadLe32(window + region->offset + kFvSignatureOffset) != Tag4("_FVH")) {
      intact = false;
      break;
    }
  }
  UnmapFlashWindow(handle, window);
  return intact;
}

}  // namespace

bool ReadRomId(RomId& out) {
  HWAX_HANDLE handle = nullptr;
  const uint8_t* window = MapFlashWindow(&handle);
  if (window == nullptr) return false;
  bool found = false;
  const uint32_t guid_at = FindRomIdGuid(window);
  if (guid_at != 0) {
    for (uint32_t i = guid_at; i + 10 <= kFlashSize; ++i) {
      if (window[i] == '$' && BytesEqual(window + i, kBootEfi, sizeof(kBootEfi))) {
        // A ROM-id cut off by the end of the flash keeps zeros for its missing bytes.
        for (uint32_t k = 0; k < kRomIdSize; ++k)
          out.bytes[k] = i + k < kFlashSize ? window[i + k] : 0;
        found = true;
        break;
      }
    }
  }
  UnmapFlashWindow(handle, window);
  return found;
}

bool PlatformCodeMatches(const RomId& rom_id) {
  return FieldEquals(rom_id, kPlatformField, kPlatform, sizeof(kPlatform));
}

uint32_t CheckIdentity(const RomId& rom_id, uint32_t flags) {
  if ((flags & FLAG_NO_IDENTITY_CHECK) != 0) return STATUS_SUCCESS;
  if (!PlatformCodeMatches(rom_id)) return STATUS_PLATFORM_MISMATCH;
  if (!FieldEquals(rom_id, kModelField, kModel, sizeof(kModel))) return STATUS_MODEL_MISMATCH;
  if (!FieldEquals(rom_id, kCustomerField, kCustomer, sizeof(kCustomer)))
    return STATUS_CUSTOMER_MISMATCH;
  if (rom_id.bytes[kAcceptByteField] > 1) return STATUS_ROM_ID_REJECTED;
  if ((flags & FLAG_PARTIAL_UPDATE) != 0 && (flags & FLAG_NO_INTACT_CHECK) == 0 && !IntactCheck())
    return STATUS_FLASH_NOT_INTACT;
  return STATUS_SUCCESS;
}
