// The core ratio items (turbo_ratio_item.h): the ratio limit of the selected core, staged
// and committed through the core kind's staging record.
#include "turbo_ratio_item.h"

#include "../../fwaccess/debug_format.h"
#include "../hardware/msr_access.h"
#include "cpu_group.h"
#include "oc_mailbox.h"
#include "ratio_decision.h"

namespace {

void LogVfItem(const VfItem& vf) {
  DebugLog("VfItem.VfSettings.VoltageTargetMode  = 0x%X", vf.VfSettings.VoltageTargetMode);
  DebugLog("VfItem.VfSettings.VoltageTarget  = 0x%X", vf.VfSettings.VoltageTarget);
  DebugLog("VfItem.VfSettings.MaxOcRatio  = 0x%X", vf.VfSettings.MaxOcRatio);
  DebugLog("VfItem.VfSettings.VoltageOffset  = 0x%X", int32_t(vf.VfSettings.VoltageOffset));
}

// The sideways calls of the commits. SetWithHostRecord is SetItem of a group item with the
// host's own record: the host sees whatever that item leaves in it (the last saved ratio as
// `value`). Both answer false only when the item reported the save failed.
bool SetWithHostRecord(uint32_t id, ITEM_STATUS* host) {
  C_ITEM* item = CpuGroupItem(id);
  if (item == nullptr) return true;
  item->SetItem(host);
  return host->status != ITEM_STATUS_FAILED;
}

bool SaveWithOwnRecord(uint32_t id, uint32_t value) {
  C_ITEM* item = CpuGroupItem(id);
  if (item == nullptr) return true;
  ITEM_STATUS own = {};
  item->GetItem(&own);
  own.value = value;
  own.operation = ITEM_OP_SAVE;
  item->SetItem(&own);
  return own.status != ITEM_STATUS_FAILED;
}

constexpr uint32_t kModeSavedRatios = 2;  // the BIOS applies the saved per-core ratios at boot

}  // namespace

C_TURBO_RATIO_ITEM::C_TURBO_RATIO_ITEM(const ITEM_INFO& info, const Args& args)
    : C_ITEM(info), args_(&args), staging_(*args.staging) {
  if (args.kind == CoreKind::kBiosDefault) return;  // its range stays 8 to 83
  const uint64_t platform_info = ReadMsr(kMsrPlatformInfo);
  const uint64_t flex = ReadMsr(kMsrFlexRatio);
  const uint32_t lower = LowerEnd(platform_info, flex);
  info_.minimum = lower;

  OcCapabilities caps = {};
  caps.DomainId = kOcDomainCores;
  uint32_t completion = 0;
  if (!MailboxDone(GetOcCapabilities(&caps, &completion), completion)) return;  // count stays 84
  const uint32_t upper = kOcBins.get(flex) == kOcBinsUnlimited ? caps.MaxOcRatioLimit
                                                               : MsrByte(ReadMsr(args.ratio_msr), 0);
  if (upper < lower) {
    DebugLog("C_TURBO_RATIO_ITEM %08X upper ratio %u below the lower %u, count stays %u", info_.id, upper, lower,
             info_.count);
    return;
  }
  info_.count = upper - lower + 1;
}

// A programmable flex ratio, with turbo on, is the lowest ratio; otherwise the maximum
// non-turbo ratio (performance cores) or the BIOS's lowest efficient-core ratio.
uint32_t C_TURBO_RATIO_ITEM::LowerEnd(uint64_t platform_info, uint64_t flex) const {
  if (kRatioLimitsProgrammable.get(platform_info) != 0 && kTurboDisabled.read() == 0 && kFlexRatio.get(flex) != 0)
    return uint32_t(kFlexRatio.get(flex));
  if (args_->kind == CoreKind::kPerformance) return uint32_t(kMaxNonTurboRatio.get(platform_info));
  return CpuGroupValue(kIdLowestECoreRatio);
}

void C_TURBO_RATIO_ITEM::GetItem(ITEM_STATUS* status) {
  const uint32_t n = staging_.selected;
  DebugLog("C_TURBO_RATIO_ITEM::GetItem  = 0x%X, ItemStatus.value = 0x%X", info_.id, n);
  if (n < kMaxCores) {
    if (kTurboDisabled.read() != 0) {
      status->value = 0;
    } else {
      const uint32_t ratio = args_->kind == CoreKind::kBiosDefault ? CpuGroupValue(kIdDefaultPCoreRatio[n])
                                                                   : MsrByte(ReadMsr(args_->ratio_msr), n);
      status->value = ratio > info_.minimum ? ratio - info_.minimum : 0;
    }
  }
  DebugLog("C_TURBO_RATIO_ITEM::GetItem  = 0x%X", status->value);
  status->status = ITEM_STATUS_OK;
}

void C_TURBO_RATIO_ITEM::SetItem(ITEM_STATUS* status) {
  if (args_->kind == CoreKind::kBiosDefault) {
    status->status = ITEM_STATUS_OK;
    return;
  }
  DebugLog("C_TURBO_RATIO_ITEM::SetItem 0x%X, pStatus->value = 0x%X, pStatus->operation = 0x%X", info_.id,
           status->value, status->operation);
  const uint32_t n = staging_.selected;
  DebugLog("C_TURBO_RATIO_ITEM::SetItem ItemStatus.value = 0x%X, SwPatchFlag = 0x%X", n, staging_.SwPatchFlag);
  status->status = ITEM_STATUS_OK;
  const uint8_t staged = uint8_t(status->value + info_.minimum);

  const RatioDecision decision = DecideRatioAction(status->operation, n, staging_.SwPatchFlag);
  switch (decision.action) {
    case RatioAction::kNone:
      return;
    case RatioAction::kStageApply:
      staging_.apply[n] = staged;
      break;
    case RatioAction::kStageSave:
      staging_.save[n] = staged;
      break;
    case RatioAction::kRefuse:
      status->status = ITEM_STATUS_FAILED;
      break;
    case RatioAction::kSaveInsteadOfApply:
      SaveStaged(status, true);
      break;
    case RatioAction::kCommitApply:
      ApplyCommit(status);
      if (status->status == ITEM_STATUS_FAILED) return;  // SwPatchFlag stays
      break;
    case RatioAction::kCommitSave:
      SaveStaged(status, false);
      if (!SaveWithOwnRecord(args_->mode_item, kModeSavedRatios)) status->status = ITEM_STATUS_FAILED;
      break;
  }
  staging_.SwPatchFlag = decision.flag_after;
}

// Every core with a saved entry goes to its settings field through the host's record (whose
// operation becomes ITEM_OP_SAVE when an apply commit saves instead). 0 when any field was
// not stored.
void C_TURBO_RATIO_ITEM::SaveStaged(ITEM_STATUS* status, bool make_save) {
  bool stored = true;
  for (uint32_t core = 0; core < kMaxCores; ++core) {
    if (staging_.save[core] == 0) continue;
    status->value = staging_.save[core];
    if (make_save) status->operation = ITEM_OP_SAVE;
    stored = SetWithHostRecord(args_->saved_items[core], status) && stored;
  }
  status->status = stored ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}

void C_TURBO_RATIO_ITEM::ApplyCommit(ITEM_STATUS* status) {
  uint64_t limits = ReadMsr(args_->ratio_msr);
  for (uint32_t core = 0; core < kMaxCores; ++core)
    if (staging_.apply[core] != 0) limits = WithMsrByte(limits, core, staging_.apply[core]);
  WriteMsr(args_->ratio_msr, limits);
  if (args_->kind == CoreKind::kPerformance) SetMaxOcRatio(status);
}

// With unlimited overclocking bins the cores' maximum overclocking ratio follows the
// highest ratio staged for the cores present.
void C_TURBO_RATIO_ITEM::SetMaxOcRatio(ITEM_STATUS* status) {
  uint8_t highest = 0;
  for (uint32_t core = 0; core < staging_.count && core < kMaxCores; ++core)
    if (staging_.apply[core] > highest) highest = staging_.apply[core];
  if (kOcBins.read() != kOcBinsUnlimited) return;

  VfItem vf = {};
  vf.DomainId = kOcDomainCores;
  uint32_t completion = 0;
  if (!MailboxDone(GetVfSettings(&vf, &completion), completion)) {
    DebugLog("[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x ",
             completion);
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  vf.VfSettings.MaxOcRatio = highest;
  vf.SubIndex = 0;
  LogVfItem(vf);
  completion = 0;
  if (!MailboxDone(SetVfSettings(&vf, &completion), completion)) {
    DebugLog("[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x ",
             completion);
    status->status = ITEM_STATUS_FAILED;
  }
}
