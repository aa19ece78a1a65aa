// FLUP_update_bios_firmware: identity, channel, capsule stage, then the write stage that puts
// the new image into the flash region by region, or, in check-only mode, counts the blocks
// the real update will take.
//
// The write stage fails only at a block that never reads back: it stops there with
// STATUS_FLASH_WRITE_FAILED and a message naming the region. Every other failure comes
// before anything is written. FV_US_MAIN's signature is held back while the volume is
// rewritten and programmed last, so an interrupted or stopped update leaves that volume
// unsigned rather than half-new.
#include "../fwaccess/memory_routines.h"
#include "bsa_carry_over.h"
#include "../fwaccess/le_fields.h"
#include "caller_class.h"
#include "checked_capsule.h"
#include "capsule_stage.h"
#include "flash_channel.h"
#include "flash_service.h"
#include "flup_exports.h"
#include "messages.h"
#include "record_store.h"
#include "region_table.h"
#include "region_writer.h"
#include "rom_id.h"
#include "status_codes.h"
#include "update_state.h"
#include "variable_service.h"
#include "write_stage.h"

namespace {

// The state of the last update or check call; see update_state.h.
UpdateState g_state;

constexpr uint8_t kCmosUpdateIndex = 0x6E;
constexpr uint8_t kCmosUpdateRunning = 0x5A;

// {4034591C-48EA-4CDC-864F-E7CB61CFD0F2}
constexpr uint8_t kFtmActiveGuid[16] = {0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C,
                                        0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2};

// Writes FV_US_MAIN with its signature blanked in the image, then restores the image's bytes
// so that the closing commit programs them. False when a block did not read back.
bool WriteUsMainUnsigned(const UpdateState& state, uint8_t* rom_image) {
  const FlashRegion* region = FindRegion("FV_US_MAIN");
  uint8_t* signature = region != nullptr ? rom_image + region->offset + kFvSignatureOffset : nullptr;
  uint8_t saved[4] = {};
  const bool blank = signature != nullptr && !state.CheckOnly();
  if (blank) {
    for (int i = 0; i < 4; ++i) {
      saved[i] = signature[i];
      signature[i] = 0xFF;
    }
  }
  const bool written = WriteRegion(state, "FV_US_MAIN", rom_image);
  if (blank)
    for (int i = 0; i < 4; ++i) signature[i] = saved[i];
  return written;
}

void SetFtmActiveFlag() {
  if (!OpenVariableChannel()) return;
  static const char16_t kName[] = u"FTMActiveFlag";
  const uint8_t one = 1;
  SmiSetVariable(kName, kFtmActiveGuid, 7, 1, &one);
  CloseVariableChannel();
}

// The record store merged with the installed records, written when the image brings a
// "SICF" record. In a check the merge changes the caller's buffer, so the checked capsule's
// record-store digest follows it. False when a block did not read back.
bool WriteRecordStore(UpdateState& state, uint8_t* capsule, uint8_t* rom_image) {
  const bool store_checked = state.CheckOnly() && RecordStoreIsChecked(capsule);
  const bool merged = MergeRecordStore(g_flash.window, rom_image);
  if (store_checked) RenewCheckedRecordStore(capsule);
  if (!merged) return true;
  WritePostCode(write_stage::kPostRecordStore);
  state.record_store_mark = true;
  const bool written = WriteRange(state, kRecordStoreOffset, rom_image + kRecordStoreOffset, kRecordStoreSize);
  state.record_store_mark = false;
  return written;
}

// The write stage (write_stage.h) on the flash: every step a request of the flash service,
// read back through the window.
class LibraryFlash {
 public:
  LibraryFlash(UpdateState& state, uint8_t* capsule, uint8_t* rom_image)
      : state_(state), capsule_(capsule), rom_image_(rom_image) {}

  void PostCode(uint8_t code) { WritePostCode(code); }
  void EraseNvram() {
    FlashEraseRange(state_, 0x500000, 0x30000);
    FlashEraseRange(state_, 0x530000, 0x30000);
  }
  void CarryOverBsa() { CarryOverBsaBlock(g_flash.window, rom_image_); }
  void MarkRunning() { WriteCmos(kCmosUpdateIndex, kCmosUpdateRunning); }
  bool WriteUsMainUnsigned() { return ::WriteUsMainUnsigned(state_, rom_image_); }
  bool WriteRegion(const char* name) { return ::WriteRegion(state_, name, rom_image_); }
  bool WriteRecordStore() { return ::WriteRecordStore(state_, capsule_, rom_image_); }
  bool CommitSignature() { return ::CommitSignature(state_, rom_image_); }

 private:
  UpdateState& state_;
  uint8_t* capsule_;
  uint8_t* rom_image_;
};

uint32_t WriteProcedure(UpdateState& state, uint8_t* capsule) {
  uint8_t* rom_image = nullptr;
  const uint32_t status = RunCapsuleStage(state, capsule, &rom_image);
  if (status != STATUS_SUCCESS) return status;
  const bool check_only = state.CheckOnly();
  if (!check_only && !LibraryWritesFlash(FLUP_caller_id, state.flags)) {
    // The BIOS takes the verified capsule over; the message says that it was accepted.
    StoreMessage(kMsgValidationCompleted);
    return STATUS_SUCCESS;
  }

  StoreMessage(kMsgImageOutdated);
  WritePostCode(write_stage::kPostBegin);
  FlashEnable(state);
  // ClearNV resets the BIOS settings at the next restart: only an update asks for it.
  if (state.FlagSet(FLAG_CLEAR_NVRAM) && !check_only) FlashClearNv();
  LibraryFlash flash(state, capsule, rom_image);
  if (const char* failed = write_stage::Run(flash, state.flags, check_only)) {
    // Stopped at a block that never read back: nothing after it is written, FV_US_MAIN's
    // signature stays uncommitted and CMOS 0x6E keeps its mark of an unfinished update.
    state.record_store_mark = false;
    FlashDisable(state);
    StoreFlashWriteFailure(failed);
    return STATUS_FLASH_WRITE_FAILED;
  }
  if (!check_only) FLUP_block_count = 0;
  FlashDisable(state);
  WritePostCode(write_stage::kPostEnd);
  WriteCmos(kCmosUpdateIndex, 0);
  StoreMessage(kMsgUpdateCompleted);
  if (!check_only && state.FlagSet(FLAG_SET_FTM_ACTIVE)) SetFtmActiveFlag();
  return STATUS_SUCCESS;
}

}  // namespace

const UpdateState& LastUpdateState() { return g_state; }

extern "C" uint32_t FLUP_update_bios_firmware(void* image, uintptr_t callback, uint32_t flags) {
  g_state = {.flags = FLUP_caller_id != 0 ? flags : 0, .callback = callback,
             .record_store_mark = false};
  RomId rom_id;
  if (!ReadRomId(rom_id)) return STATUS_NOT_FOUND;
  const uint32_t identity = CheckIdentity(rom_id, g_state.flags);
  if (identity != STATUS_SUCCESS) return identity;
  const uint32_t opened = OpenFlashChannel();
  if (opened != STATUS_SUCCESS) return opened;
  const uint32_t status = WriteProcedure(g_state, static_cast<uint8_t*>(image));
  CloseFlashChannel();
  return status;
}
