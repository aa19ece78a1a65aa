// The "CPU Cache Ratio" item (ring_ratio_item.h): the ring ratio through MSR 0x620 and the
// mailbox's ring domain.
#include "ring_ratio_item.h"

#include "../../fwaccess/debug_format.h"
#include "../hardware/msr_access.h"
#include "oc_mailbox.h"

namespace {

constexpr uint32_t kLowestRingRatio = 8;

}  // namespace

C_RING_RATIO_ITEM::C_RING_RATIO_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
  DebugLog("C_RING_RATIO_ITEM::Constructor Start...");
  OcCapabilities caps = {};
  caps.DomainId = kOcDomainRing;
  uint32_t completion = 0;
  GetOcCapabilities(&caps, &completion);  // a failed read leaves RatioOcSupported 0
  if (caps.RatioOcSupported == 0) {
    info_.flags |= ITEM_FLAG_INTERNAL;
    return;
  }
  info_.minimum = kLowestRingRatio;
  // With unlimited bins the mailbox's limit sets the top; otherwise the ring maximum currently in
  // the MSR does.
  const uint32_t upper = kOcBins.read() != kOcBinsUnlimited ? uint32_t(kRingRatioMax.read()) : caps.MaxOcRatioLimit;
  // The test keeps the unsigned subtraction from wrapping. An upper ratio of 50 gives 43 choices,
  // indexes 0 to 42 for ratios 8 to 50.
  if (upper >= kLowestRingRatio)
    info_.count = upper - kLowestRingRatio + 1;
  else
    DebugLog("C_RING_RATIO_ITEM::Constructor upper ratio %u below the lowest %u, count stays %u", upper,
             kLowestRingRatio, info_.count);
  DebugLog("C_RING_RATIO_ITEM::Constructor End...");
}

void C_RING_RATIO_ITEM::GetItem(ITEM_STATUS* status) {
  status->value = uint32_t(kRingRatioMax.read()) - info_.minimum;
  status->status = ITEM_STATUS_OK;
}

// The MSR is written before the mailbox is tried and is not restored afterwards, so a failed
// status can come with ring limits that have already changed.
void C_RING_RATIO_ITEM::SetItem(ITEM_STATUS* status) {
  const uint8_t ratio = uint8_t(status->value + info_.minimum);
  uint64_t ring = ReadMsr(kMsrRingRatioLimit);
  // Both fields are changed in one value, so a single write moves them together and keeps the
  // other bits. Index 34 is ratio 42, which puts 0x2A in bits 6:0 and 14:8.
  ring = kRingRatioMin.with(kRingRatioMax.with(ring, ratio), ratio);
  WriteMsr(kMsrRingRatioLimit, ring);

  // A read that did not succeed sends nothing: writing its zeroed record back would wipe the
  // domain's voltage target, mode and offset.
  VfItem vf = {};
  vf.DomainId = kOcDomainRing;
  uint32_t completion = 0;
  if (!MailboxDone(GetVfSettings(&vf, &completion), completion)) {
    DebugLog("[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x ",
             completion);
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  vf.VfSettings.MaxOcRatio = ratio;
  // Cleared so that a timeout, which leaves it unwritten, does not log the code of the earlier
  // read.
  completion = 0;
  if (!MailboxDone(SetVfSettings(&vf, &completion), completion)) {
    DebugLog("[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x ",
             completion);
    status->status = ITEM_STATUS_FAILED;
  } else {
    status->status = ITEM_STATUS_OK;
  }
}
