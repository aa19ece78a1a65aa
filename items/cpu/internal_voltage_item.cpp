// The processor's internal voltage list items (internal_voltage_item.h): one mailbox
// voltage domain each.
#include "internal_voltage_item.h"

#include "../../fwaccess/debug_format.h"
#include "../hardware/msr_access.h"
#include "cpu_group.h"
#include "oc_mailbox.h"

namespace {

// Each key is also the index of its sub-descriptor, so key * 7 + 1 finds its current value: words
// 1, 8 and 15.
constexpr uint32_t kKeyOffset = 0, kKeyTarget = 1, kKeyMode = 2;
constexpr uint32_t kEndOfList = 0xFFFFFFFF;
constexpr uint32_t kWordsPerDescriptor = 7;
constexpr uint32_t kValueWord = 1;

void LogSettings(const char* prefix, const VfItem& vf) {
  DebugLog("%sVfItem.VfSettings.VoltageTargetMode  = 0x%X", prefix, vf.VfSettings.VoltageTargetMode);
  DebugLog("%sVfItem.VfSettings.VoltageTarget  = 0x%X", prefix, vf.VfSettings.VoltageTarget);
  DebugLog("%sVfItem.VfSettings.MaxOcRatio  = 0x%X", prefix, vf.VfSettings.MaxOcRatio);
  DebugLog("%sVfItem.VfSettings.VoltageOffset  = 0x%X", prefix, int32_t(vf.VfSettings.VoltageOffset));
}

// Starts from a cleared record so that only the domain is passed in, and leaves the domain's full
// settings in it for the caller to change and write back.
bool ReadSettings(uint8_t domain, VfItem* vf) {
  *vf = {};
  vf->DomainId = domain;
  uint32_t completion = 0;
  if (MailboxDone(GetVfSettings(vf, &completion), completion)) return true;
  DebugLog("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x ", completion);
  return false;
}

}  // namespace

// Keeps a pointer to the arguments, not a copy, so they must outlive the item.
C_GROUP3_CPU_INTERNAL_VOLTAGE::C_GROUP3_CPU_INTERNAL_VOLTAGE(const ITEM_INFO& info, const Args& args)
    : C_ITEM(info), args_(&args) {
  // A missing count item also reads as 0, so the efficient core count must be built before this
  // item or the item is hidden.
  if (args.needs_efficient_cores && CpuGroupValue(kIdECoreCount) == 0) info_.flags |= ITEM_FLAG_INTERNAL;
  // Three rows of seven words plus the terminator make the 22 words. The current values start at 0
  // and are filled in by GetInternalVoltage.
  const int32_t words[kListWords] = {
      int32_t(kKeyOffset), 0, int32_t(ITEM_FLAG_ATTR_08), 0, int32_t(args.offset_minimum), 1,
      int32_t(args.offset_count),
      int32_t(kKeyTarget), 0, int32_t(ITEM_FLAG_ATTR_08), int32_t(args.target_default), int32_t(args.target_base),
      1, int32_t(args.target_count),
      int32_t(kKeyMode), 0, int32_t(ITEM_FLAG_ATTR_08), 0, 0, 1, 2,
      int32_t(kEndOfList),
  };
  for (uint32_t i = 0; i < kListWords; ++i) VoltageDescriptors[i] = words[i];
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem(ITEM_STATUS* status) {
  GetInternalVoltage(status, args_->domain);
  DebugLog(args_->get_case_line);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem(ITEM_STATUS* status) {
  SetInternalVoltage(status, args_->domain);
  DebugLog(args_->set_case_line);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage(ITEM_STATUS* status, uint8_t domain) {
  DebugLog("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage");
  VfItem vf;
  if (!ReadSettings(domain, &vf)) {
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  const VfSettings& s = vf.VfSettings;
  // With a bias of 999, an offset of -50 mV is listed as 949; SetInternalVoltage subtracts the
  // same bias to get -50 back.
  VoltageDescriptors[kKeyOffset * kWordsPerDescriptor + kValueWord] = s.VoltageOffset + args_->offset_bias;
  // A target at or below the base is listed as 0, which also keeps the unsigned subtraction from
  // wrapping. With a base of 600, a target of 1200 is listed as 600.
  VoltageDescriptors[kKeyTarget * kWordsPerDescriptor + kValueWord] =
      s.VoltageTarget > args_->target_base ? int32_t(s.VoltageTarget - args_->target_base) : 0;
  VoltageDescriptors[kKeyMode * kWordsPerDescriptor + kValueWord] = s.VoltageTargetMode;

  // The whole list or nothing: a buffer too small (or none at all) is left untouched.
  if (status->buffer == nullptr || status->buffer_size < kListBytes) {
    status->status = ITEM_STATUS_BUFFER_TOO_SMALL;
  } else {
    for (uint32_t i = 0; i < kListWords; ++i) status->buffer[i] = uint32_t(VoltageDescriptors[i]);
    // Tells the caller how many bytes were filled in, which may be fewer than the buffer holds.
    status->buffer_size = kListBytes;
    status->status = ITEM_STATUS_OK;
  }
  LogSettings("Current", vf);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage(ITEM_STATUS* status, uint8_t domain) {
  DebugLog("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage");
  // Bit 3 is cleared on every SetItem; bit 2 goes back as read. Without a read there is
  // nothing to write back: the record's zero would clear bit 2 too.
  FivrConfig fivr = {};
  uint32_t completion = 0;
  const uint32_t fivr_status = GetFivrConfig(&fivr, &completion);
  if (completion != 0) DebugLog("GetFivrConfig error!!! error code:0x%x ", completion);
  if (MailboxDone(fivr_status, completion)) {
    fivr.DataBit3 = 0;
    completion = 0;
    SetFivrConfig(&fivr, &completion);
    if (completion != 0) DebugLog("SetFivrConfig error!!! error code:0x%x ", completion);
  } else {
    DebugLog("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage FIVR not read (0x%x, code 0x%x), not written",
             fivr_status, completion);
  }

  VfItem vf;
  if (!ReadSettings(domain, &vf)) {
    status->status = ITEM_STATUS_FAILED;
    return;
  }
  VfSettings& s = vf.VfSettings;
  // Pairs up to the terminator or the end of the host's buffer, whichever comes first.
  const uint32_t words = status->buffer == nullptr ? 0 : status->buffer_size / 4;
  for (uint32_t i = 0; i + 1 < words && status->buffer[i] != kEndOfList; i += 2) {
    const uint32_t key = status->buffer[i];
    const uint32_t value = status->buffer[i + 1];
    DebugLog(args_->pair_line, key, value);
    if (key == kKeyOffset) {
      s.VoltageOffset = int16_t(uint16_t(value - uint32_t(args_->offset_bias)));  // wraps as the field does
    } else if (key == kKeyTarget) {
      s.VoltageTarget = value != 0 ? uint16_t(value + args_->target_base) : 0;
    } else if (key == kKeyMode) {
      s.VoltageTargetMode = uint8_t(value);
    }
  }
  LogSettings("", vf);

  // Without unlimited overclocking bins a fixed target needs mode 1.
  if (kOcBins.read() != kOcBinsUnlimited && s.VoltageTargetMode == 0) s.VoltageTarget = 0;
  completion = 0;
  if (!MailboxDone(SetVfSettings(&vf, &completion), completion)) {
    DebugLog("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x ", completion);
    status->status = ITEM_STATUS_FAILED;
  } else {
    status->status = ITEM_STATUS_OK;
  }
}
