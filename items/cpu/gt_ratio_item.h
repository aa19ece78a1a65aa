// "CPU Graphics Frequency": the graphics ratio minus 1, through the mailbox's graphics
// domain, the ratio limit byte of the graphics block and the saved graphics ratio of the BIOS
// overclocking variable.
//
// Internal when the integrated graphics device is absent or not Intel's. Every SetItem
// programs the hardware; the variable field is written only with ITEM_OP_SAVE (a save that
// was not stored answers ITEM_STATUS_FAILED). The caller's record comes back with
// ITEM_OP_APPLY added to `operation`.
#pragma once

#include <cstdint>

#include "../framework/base_items.h"

// Graphics ratio capability (the ratio when no limit is set) and limit (0xFF: none).
constexpr uint32_t kGraphicsRatioCapability = 0xFEDC5998;
constexpr uint32_t kGraphicsRatioLimit = 0xFEDC5994;

class GT_RATIO_ITEM : public C_ITEM {
 public:
  explicit GT_RATIO_ITEM(const ITEM_INFO& info);
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;
};
