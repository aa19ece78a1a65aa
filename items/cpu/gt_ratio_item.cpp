// The "CPU Graphics Frequency" item (gt_ratio_item.h): the graphics ratio through the
// mailbox, the graphics block and the BIOS overclocking variable.
#include "gt_ratio_item.h"

#include "../../fwaccess/debug_format.h"
#include "../framework/turbo_profile.h"
#include "../hardware/physical_access.h"
#include "cpu_group.h"
#include "igd_detect.h"
#include "oc_mailbox.h"

uint8_t TurboProfileHidden = 1;

namespace {

constexpr uint8_t kNoLimit = 0xFF;

// Succeeds only when both the returned status and the mailbox's completion code are 0; the code is
// handed back for the caller's log line.
bool ReadGraphicsSettings(VfItem* vf, uint32_t* completion) {
  *vf = {};
  vf->DomainId = kOcDomainGraphics;
  return GetVfSettings(vf, completion) == 0 && *completion == 0;
}

}  // namespace

GT_RATIO_ITEM::GT_RATIO_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
  DebugLog("GT_RATIO_ITEM::Constructor Start...");
  // Runs before the vendor check, so IgdPresent is set even when this item turns internal and
  // returns early.
  DetectIgd(&IgdPresent);
  uint16_t vendor = 0;
  ReadIgdVendorId(&vendor);
  if (vendor != kIntelVendorId) {
    info_.flags |= ITEM_FLAG_INTERNAL;
    return;
  }
  uint8_t capability = 0;
  MmioRead8(kGraphicsRatioCapability, &capability);
  info_.default_value = uint32_t(capability) - 1;
  OcCapabilities caps = {};
  caps.DomainId = kOcDomainGraphics;
  uint32_t completion = 0;
  GetOcCapabilities(&caps, &completion);
  info_.flags |= ITEM_FLAG_ATTR_40;
  TurboProfileHidden = 1;
  DebugLog("GT_RATIO_ITEM::Constructor End...");
}

void GT_RATIO_ITEM::GetItem(ITEM_STATUS* status) {
  VfItem vf;
  uint32_t completion = 0;
  if (!ReadGraphicsSettings(&vf, &completion)) {
    DebugLog("[GT_RATIO_ITEM::GetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x ",
             completion);
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  uint32_t ratio = vf.VfSettings.MaxOcRatio;
  // A mailbox ratio of 0 falls back to the limit byte, then to the capability: limit 0xFF with
  // capability 15 gives ratio 15, value 14.
  if (ratio == 0) {
    uint8_t limit = 0, capability = 0;
    MmioRead8(kGraphicsRatioLimit, &limit);
    if (limit == kNoLimit) MmioRead8(kGraphicsRatioCapability, &capability);
    ratio = limit == kNoLimit ? capability : limit;
  }
  DebugLog("[GT_RATIO_ITEM::GetItem]pStatus->value = %d ", ratio);
  status->value = ratio - 1;
  status->status = ITEM_STATUS_OK;
}

void GT_RATIO_ITEM::SetItem(ITEM_STATUS* status) {
  const uint32_t ratio = status->value + 1;
  VfItem vf;
  uint32_t completion = 0;
  if (!ReadGraphicsSettings(&vf, &completion)) {
    DebugLog("[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x ",
             completion);
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  // Only this field changes; the domain's other settings go back as read.
  vf.VfSettings.MaxOcRatio = uint8_t(ratio);
  completion = 0;
  if (SetVfSettings(&vf, &completion) != 0 || completion != 0) {
    DebugLog("[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x ",
             completion);
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  MmioWrite8(kGraphicsRatioLimit, uint8_t(ratio));
  status->operation |= ITEM_OP_APPLY;
  // The saved field holds the ratio itself, so value 14 is stored as 15, and the record is put
  // back to 14 afterwards.
  status->value = ratio;
  // The saved field goes through the host's record; a save that was not stored answers 0.
  bool stored = true;
  if (C_ITEM* saved = CpuGroupItem(kIdSavedGraphicsRatio)) {
    saved->SetItem(status);
    stored = status->status != ITEM_STATUS_FAILED;
  }
  status->value = ratio - 1;
  DebugLog("[GT_RATIO_ITEM::SetItem]pStatus->value = %X ", status->value);
  status->status = stored ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}
