// FLUP_platform_specific_update_pre_check: the board's questions before an update.
//   1  is the installed Intel ME firmware old enough to warn about BitLocker (result 1)?
//   2  a fixed yes
//   3  the fourth byte of the setup variable "AmiWrapperSetup", bit 1 cleared
#include "flash_channel.h"
#include "flash_service.h"
#include "flup_exports.h"
#include "../fwaccess/le_fields.h"
#include "messages.h"
#include "status_codes.h"
#include "update_state.h"
#include "variable_service.h"

namespace {

constexpr uint32_t kMeSearchSize = 0x20000;
// "$MN2" and the four 16-bit version numbers from +8 to +15.
constexpr uint32_t kManifestSpan = 16;
// ME firmware 16.x below 16.1.30.2307 gets the BitLocker advice. The versions are compared
// field by field: packing the 16-bit fields into one 32-bit word would let a hotfix above
// 255 carry into the minor number and drop the top bits of a minor above 255.
constexpr uint16_t kBitlockerMajor = 16;
constexpr uint16_t kBitlockerBelow[3] = {1, 30, 2307};  // minor, hotfix, build

bool BelowBitlockerThreshold(const uint16_t version[3]) {
  for (int i = 0; i < 3; ++i)
    if (version[i] != kBitlockerBelow[i]) return version[i] < kBitlockerBelow[i];
  return false;
}

// {C61C31A3-CB5D-46DD-9FE5-8A82BBC72483}
constexpr uint8_t kAmiWrapperSetupGuid[16] = {0xA3, 0x31, 0x1C, 0xC6, 0x5D, 0xCB, 0xDD, 0x46,
                                              0x9F, 0xE5, 0x8A, 0x82, 0xBB, 0xC7, 0x24, 0x83};

// The flash requests follow the mode and callback of the last update or check call.
uint32_t MeVersionCheck(const UpdateState& state, uint32_t* result) {
  const uint32_t opened = OpenFlashChannel();
  if (opened != STATUS_SUCCESS) return opened;
  FlashEnable(state);
  FlashRead(state, 0, kMeSearchSize);
  const uint8_t* data = g_flash.data.view;
  const uint32_t marker = Tag4("$MN2");
  int64_t at = -1;
  // A marker too close to the end to hold its version numbers is not a manifest.
  for (uint32_t i = 0; i + kManifestSpan <= kMeSearchSize; ++i) {
    if (data[i] == '$' && LoadLe32(data + i) == marker) {
      at = i;
      break;
    }
  }
  if (at < 0) {
    FlashDisable(state);
    CloseFlashChannel();
    return STATUS_NOT_FOUND;
  }
  const uint16_t major = LoadLe16(data + at + 8);
  const uint16_t rest[3] = {LoadLe16(data + at + 10), LoadLe16(data + at + 12),
                            LoadLe16(data + at + 14)};  // minor, hotfix, build
  StoreMessage(kMsgMeVersion);
  FlashDisable(state);
  CloseFlashChannel();
  if (major == kBitlockerMajor && BelowBitlockerThreshold(rest)) {
    StoreMessage(kMsgBitlocker);
    *result = 1;
  }
  return STATUS_SUCCESS;
}

uint32_t WrapperSetupByte() {
  uint8_t buffer[4] = {};
  uint64_t size = sizeof(buffer);
  uint32_t attributes = 0;
  if (OpenVariableChannel()) {
    SmiGetVariable(u"AmiWrapperSetup", kAmiWrapperSetupGuid, &attributes, &size, buffer);
    CloseVariableChannel();
  }
  return buffer[3] & ~uint32_t(2);
}

}  // namespace

extern "C" uint32_t FLUP_platform_specific_update_pre_check(uint32_t type, uint32_t* result) {
  uint32_t ignored = 0;
  if (result == nullptr) result = &ignored;
  *result = 0;
  switch (type) {
    case 1: return MeVersionCheck(LastUpdateState(), result);
    case 2: *result = 1; return STATUS_SUCCESS;
    case 3: *result = WrapperSetupByte(); return STATUS_SUCCESS;
    default: return STATUS_BAD_REQUEST;
  }
}
