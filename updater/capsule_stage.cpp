// Capsule header checks and the load and verification requests.
#include "capsule_stage.h"

#include "../fwaccess/le_fields.h"
#include "../fwaccess/memory_routines.h"
#include "caller_class.h"
#include "checked_capsule.h"
#include "flup_exports.h"
#include "messages.h"
#include "region_table.h"
#include "secure_flash.h"
#include "status_codes.h"

namespace {

// {4A3CA68B-7723-48FB-803D-578CC1FEC44D}, the layout of EFI_CAPSULE_HEADER's first 28 bytes.
constexpr uint8_t kCapsuleGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                      0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};
constexpr uint32_t kHeaderSizeField = 16, kImageSizeField = 24, kRomOffsetField = 28;

// Check-only: sent with FLAG_DIRECT_FLASH or for a direct-flash caller. Real update: always.
bool VerificationSent(const UpdateState& state) {
  return !state.CheckOnly() || state.FlagSet(FLAG_DIRECT_FLASH) ||
         DirectFlashCaller(FLUP_caller_id);
}

}  // namespace

uint32_t RunCapsuleStage(const UpdateState& state, uint8_t* capsule, uint8_t** rom_image) {
  StoreMessage(kMsgIntegrityCheck);
  if (!SecureServiceAvailable()) return STATUS_SECURITY_FAILED;
  if (capsule == nullptr || !BytesEqual(capsule, kCapsuleGuid, sizeof(kCapsuleGuid)) ||
      LoadLe32(capsule + kHeaderSizeField) != kCapsuleHeaderSize) {
    StoreMessage(kMsgFileFormat);
    return STATUS_NOT_CAPSULE;
  }
  // The flash image must lie wholly inside the capsule the size field describes: the library
  // reads and changes it in place.
  const uint32_t rom_offset = LoadLe16(capsule + kRomOffsetField);
  if (LoadLe32(capsule + kImageSizeField) != kCapsuleImageSize ||
      rom_offset > kCapsuleImageSize - kFlashSize) {
    StoreMessage(kMsgSecureLoad);
    return STATUS_CAPSULE_LOAD_FAILED;
  }
  const bool check_only = state.CheckOnly();
  if (check_only) {
    BeginCheckedCapsule(rom_offset);
    const bool loaded = SecureLoadCapsule(capsule, kCapsuleImageSize);
    EndCheckedCapsule(loaded, kCapsuleImageSize);
    if (!loaded) {
      StoreMessage(kMsgSecureLoad);
      return STATUS_CAPSULE_LOAD_FAILED;
    }
  } else if (LibraryWritesFlash(FLUP_caller_id, state.flags) &&
             !IsCheckedCapsule(capsule, kCapsuleImageSize)) {
    // The BIOS verifies the capsule the check loaded; the library writes from the caller's
    // buffer, so the buffer must still be that capsule. Nothing is sent or written otherwise.
    StoreMessage(kMsgSecurityVerification);
    return STATUS_SECURITY_FAILED;
  }
  if (VerificationSent(state)) {
    uint32_t verify_flags = state.flags;
    if (!check_only && VerifyOperation4Caller(FLUP_caller_id)) verify_flags |= FLAG_DIRECT_FLASH;
    if (!SecureVerify(verify_flags, kCapsuleImageSize)) {
      StoreMessage(kMsgSecurityVerification);
      return STATUS_SECURITY_FAILED;
    }
  }
  *rom_image = capsule + rom_offset;
  return STATUS_SUCCESS;
}
