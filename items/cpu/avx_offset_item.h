// "AVX Offset": the AVX ratio offset in bits 9:5 of mailbox command 0x1A's data word.
//
// GetItem and SetItem answer ITEM_STATUS_FAILED when the mailbox stayed busy, its read-backs
// disagreed or the processor rejected the command (SetItem then writes nothing, or its
// write did not take); SetItem acts whatever `operation` says. Only the offset's five bits change:
// a value too wide for them is cut to its low five bits rather than spilling into the
// neighbouring fields of the word.
#pragma once

#include "../framework/base_items.h"

class C_AVX_OFFSET_ITEM : public C_ITEM {
 public:
  explicit C_AVX_OFFSET_ITEM(const ITEM_INFO& info);
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;
};
