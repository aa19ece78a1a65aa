/*
 * Reads and changes one five-bit field of a processor mailbox word. The constructor, GetItem and
 * SetItem fetch the word through ReadAvxWord, and SetItem merges the new field into it before
 * writing the whole word back. No copy is kept between calls, so each one goes to the mailbox
 * again.
 */
#include "avx_offset_item.h"

#include "../../fwaccess/debug_format.h"
#include "oc_mailbox.h"

namespace {

constexpr uint32_t kAvxInterface = OC_CMD_AVX_RATIO_OFFSET;  // parameters 0
constexpr uint32_t kOffsetShift = 5;
constexpr uint32_t kOffsetMask = 0x1F;

bool ReadAvxWord(uint32_t* data) {
  *data = 0;
  uint32_t completion = 0;
  return MailboxDone(OcMailboxRead(kAvxInterface, data, &completion), completion);
}

}  // namespace

C_AVX_OFFSET_ITEM::C_AVX_OFFSET_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
  uint32_t data;
  // When the read fails, the default from the catalogue row stays.
  if (ReadAvxWord(&data)) info_.default_value = (data >> kOffsetShift) & kOffsetMask;
}

// A read or write the mailbox did not carry out answers 0 and leaves `value` as it came.
void C_AVX_OFFSET_ITEM::GetItem(ITEM_STATUS* status) {
  DebugLog("C_AVX_OFFSET_ITEM::GetItem");
  uint32_t data;
  if (!ReadAvxWord(&data)) {
    DebugLog("C_AVX_OFFSET_ITEM::GetItem mailbox read failed");
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  status->value = (data >> kOffsetShift) & kOffsetMask;
  status->status = ITEM_STATUS_OK;
}

void C_AVX_OFFSET_ITEM::SetItem(ITEM_STATUS* status) {
  DebugLog("C_AVX_OFFSET_ITEM::SetItem");
  uint32_t data;
  if (!ReadAvxWord(&data)) {
    DebugLog("C_AVX_OFFSET_ITEM::SetItem mailbox read failed, nothing written");
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  // Word 0x47 holds offset 2; setting 3 clears it to 0x07, then adds 0x60 to give 0x67, with the
  // low five bits unchanged.
  data = (data & ~(kOffsetMask << kOffsetShift)) | (status->value & kOffsetMask) << kOffsetShift;
  uint32_t completion = 0;
  if (!MailboxDone(OcMailboxWrite(kAvxInterface, data, &completion), completion)) {
    DebugLog("C_AVX_OFFSET_ITEM::SetItem mailbox write failed (completion 0x%x)", completion);
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  status->status = ITEM_STATUS_OK;
}
