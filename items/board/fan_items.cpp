// Fan-control items.
#include "fan_items.h"

#include "../../fwaccess/bios_mailbox.h"
#include "../../fwaccess/debug_format.h"
#include "../../fwaccess/global_lock.h"
#include "../framework/setup_variable_item.h"
#include "fan_source.h"
#include "host_list.h"

namespace {

// Answers the host's reads and writes of the fan items. The drive mode is worked out afresh from
// setup variables under the global lock, while the GPU temperature and the source lists live in
// the item objects. The multi-source switch reads and fills a fan's list through FanSourceList,
// and on a write also passes the sources to VFanMultiSourceSelection, which takes the lock itself.
constexpr uint32_t kLockAttempts = 3000;
constexpr uint32_t kCpuPwmDcId = 0x04060018, kSysPwmDcId = 0x04070078;
constexpr uint32_t kMaxFan = C_FAN_SOURCE_LIST_ITEM::kSlots - 1;

uint8_t ReadFanVariableByte(const char16_t* name, uint32_t offset, uint32_t width) {
  VARIABLE_FIELD field = {};
  field.name = name;
  field.guid = kSetupGuid;
  field.offset = offset;
  field.size = width;
  return uint8_t(MailboxGetVariable(field));
}

}  // namespace

void GetFanModeFromNVRAM(uint32_t detect_offset, uint32_t detect_width, uint32_t control_offset,
                         uint32_t control_width, uint8_t* mode) {
  // Zero stands in for a skipped read: no Control means the detection decides, and no DetectMode
  // then gives mode 2.
  uint8_t DetectMode = 0, Control = 0;
  if (detect_width != 0) DetectMode = ReadFanVariableByte(kFanFeaturesName, detect_offset, detect_width);
  if (control_width != 0)
    Control = ReadFanVariableByte(BindingOf(SetupVariable::kFanSetup).name, control_offset, control_width);
  DebugLog("Group04 GetFanModeFromNVRAM DetectMode = %x, Control = %x", DetectMode, Control);
  if (Control == 0)
    *mode = DetectMode == 1 ? 1 : 2;
  else if (Control == 1)
    *mode = 1;
  else if (Control == 2)
    *mode = 2;
}

void C_FAN_AUTO_DETECT_ITEM::GetItem(ITEM_STATUS* status) {
  DebugLog("Group04 Auto detect - GetItem 0x%x.", info_.id);
  // Without the lock the host's status is left exactly as it came in.
  if (!AcquireGlobalLock(kLockAttempts)) return;
  // A Control byte above 2 leaves the mode as set here, the answer for any other item.
  uint8_t mode = 2;
  if (info_.id == kCpuPwmDcId)
    GetFanModeFromNVRAM(0, 1, 0, 1, &mode);
  else if (info_.id == kSysPwmDcId)
    GetFanModeFromNVRAM(1, 1, 24, 1, &mode);
  status->value = mode;
  ReleaseGlobalLock();
  // The CPU item thus reports 0 or 1 where the SYS item reports 1 or 2.
  if (info_.id == kCpuPwmDcId) status->value -= 1;
  status->status = ITEM_STATUS_OK;
}

void C_GPU_TEMPERATURE_ITEM::GetItem(ITEM_STATUS* status) {
  if (temperature_ == -1) {
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  status->value = uint32_t(temperature_);
  status->status = ITEM_STATUS_OK;
}

void C_GPU_TEMPERATURE_ITEM::SetItem(ITEM_STATUS* status) {
  // A host value of 0xFFFFFFFF becomes -1, which GetItem reports as no temperature yet.
  temperature_ = int32_t(status->value);
  if (!AcquireGlobalLock(kLockAttempts)) return;
  ReleaseGlobalLock();
  status->status = ITEM_STATUS_OK;
}

C_FAN_SOURCE_LIST_ITEM::C_FAN_SOURCE_LIST_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
  // A slot counted but never stored then reads as the list terminator, not as garbage.
  for (uint32_t& s : sources_) s = kListEnd;
}

void C_FAN_SOURCE_LIST_ITEM::GetItem(ITEM_STATUS* status) { status->status = ITEM_STATUS_OK; }
void C_FAN_SOURCE_LIST_ITEM::SetItem(ITEM_STATUS* status) { status->status = ITEM_STATUS_OK; }

void C_FAN_SOURCE_LIST_ITEM::SetSourceCnt(uint32_t count) {
  // Only the low byte is judged: 0x105 sets 5, 16 changes nothing, so at most 15 sources count.
  if (uint8_t(count) < kSlots) bSourceCnt_ = uint8_t(count);
  DebugLog("SetSourceCnt = %08X:\t", bSourceCnt_);
}

void C_FAN_SOURCE_LIST_ITEM::SetSource(uint32_t index, uint32_t source) {
  const uint8_t i = uint8_t(index);
  // The count must be set first, since an index at or past it is dropped.
  if (i < bSourceCnt_) sources_[i] = source;
  DebugLog("SetSource = %08X:\t", i < kSlots ? sources_[i] : kListEnd);
}

uint8_t C_FAN_SOURCE_LIST_ITEM::GetSourceCnt() {
  DebugLog("GetSourceCnt  = %08X:\t", bSourceCnt_);
  return bSourceCnt_;
}

uint32_t C_FAN_SOURCE_LIST_ITEM::GetSource(uint32_t index) {
  DebugLog("GetSource = %08X:\t", index < kSlots ? sources_[index] : kListEnd);
  return index < bSourceCnt_ ? sources_[index] : kListEnd;
}

void C_MULTI_SOURCE_SWITCH_ITEM::GetItem(ITEM_STATUS* status) {
  DebugLog("Group04 MultiSource Switch - GetItem 0x%x.", info_.id);
  C_FAN_SOURCE_LIST_ITEM* list = status->value <= kMaxFan ? FanSourceList(status->value) : nullptr;
  uint32_t count = 1;
  if (list != nullptr) count = list->GetSourceCnt();
  // The sources and the terminator must fit; a short buffer gets nothing.
  const uint32_t entries = list != nullptr ? count + 1 : 1;
  if (!HostListFits(status, entries)) {
    status->status = ITEM_STATUS_BUFFER_TOO_SMALL;
    return;
  }
  if (list != nullptr) {
    for (uint32_t i = 0; i < count; ++i) status->buffer[i] = list->GetSource(i);
    status->buffer[count] = kListEnd;
  } else {
    status->buffer[0] = kListEnd;
  }
  DebugLog("bSourceCnt = %08X.", count);
  // The terminator is left out of the size: three sources need 16 bytes but report 12. With no
  // list, count stays 1 and the 4 bytes are the terminator.
  status->buffer_size = count * 4;
  status->status = ITEM_STATUS_OK;
}

void C_MULTI_SOURCE_SWITCH_ITEM::SetItem(ITEM_STATUS* status) {
  DebugLog("Group04 MultiSource Switch - SetItem 0x%x.", info_.id);
  const uint32_t n = HostListLength(status);
  DebugLog("bSourceCnt = %08X.", n);
  status->status = ITEM_STATUS_OK;
  if (n < 2) return;
  const uint32_t cnt = n - 1;
  DebugLog("bSourceCnt = %08X:", cnt);
  const uint8_t fan = uint8_t(status->buffer[0]);
  // Index 0, the CPU fan in FanTable, is refused here, with ITEM_STATUS_OK already set.
  if (fan < 1 || fan > kMaxFan) return;
  const uint32_t* entry = status->buffer;
  if (C_FAN_SOURCE_LIST_ITEM* list = FanSourceList(fan)) {
    // The list keeps a byte-wide count: a longer list is refused, not wrapped.
    list->SetSourceCnt(cnt > 0xFF ? 0xFF : cnt);
    // Indexes past 255 would wrap onto the first slots; none of them stores anything.
    for (uint32_t i = 0; i < cnt && i <= 0xFF; ++i) list->SetSource(i, entry[1 + i]);
  }
  // Only two or three sources are followed together; one, or four and more, programs the first
  // alone. HostListLength stops at 0xFFFFFFFF, so entry[1] can never be taken for kSeveralSources.
  if (cnt == 3)
    VFanMultiSourceSelection(kSeveralSources, fan, entry[1], entry[2], entry[3]);
  else if (cnt == 2)
    VFanMultiSourceSelection(kSeveralSources, fan, entry[1], entry[2], 0);
  else
    VFanMultiSourceSelection(entry[1], fan, 0, 0, 0);
}
