// The processor's internal voltages as list items (type 0x0D): "Global Core SVID Voltage",
// "CPU System Agent Voltage", "CPU L2 Voltage" and "Cache SVID Voltage", one mailbox domain
// each.
//
// The value is a list of three sub-descriptors of seven words (key, current value, flags,
// default, minimum, step, count) and a terminator: key 0 the voltage offset, 1 the voltage
// target, 2 the target mode. GetItem reads the domain's settings and hands out all 88 bytes;
// SetItem takes key/value pairs, changes the named sub-values and writes the domain's
// settings back at once, whatever `operation` says. Values are millivolt steps: the offset
// biased by 999 (the system agent's offset, 0 to 999 mV, unbiased), the target counted from
// the domain's base, where 0 means target 0.
#pragma once

#include <cstdint>

#include "../framework/base_items.h"

struct InternalVoltageArgs {
  uint8_t domain;
  uint32_t offset_minimum;  // the offset sub-descriptor's `minimum` (exponent 0)
  uint32_t offset_count;
  int32_t offset_bias;      // list value = offset in mV + bias
  uint32_t target_default;
  uint32_t target_base;     // target `minimum`, in mV
  uint32_t target_count;
  const char* get_case_line;  // "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0012"
  const char* set_case_line;
  const char* pair_line;      // the format SetItem logs each key/value pair with
  bool needs_efficient_cores;  // internal on a processor without efficient cores
};

class C_GROUP3_CPU_INTERNAL_VOLTAGE : public C_ITEM {
 public:
  using Args = InternalVoltageArgs;
  static constexpr uint32_t kListWords = 22;
  static constexpr uint32_t kListBytes = kListWords * 4;

  C_GROUP3_CPU_INTERNAL_VOLTAGE(const ITEM_INFO& info, const Args& args);
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;

  void GetInternalVoltage(ITEM_STATUS* status, uint8_t domain);
  void SetInternalVoltage(ITEM_STATUS* status, uint8_t domain);

 private:
  const Args* args_;
  int32_t VoltageDescriptors[kListWords];
};
