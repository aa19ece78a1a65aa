// "Performance Core Ratio", "Efficient Core Ratio" and "Default Performance Core Ratio": the
// ratio limit of the core that the matching selection item holds, as a count of steps from
// `minimum`.
//
// The performance and efficient items stage a ratio per core (SetItem on an index below 8)
// and commit every staged core when the selection holds 0xFF: ITEM_OP_APPLY writes the
// ratio-limit MSR (and, with unlimited overclocking bins, the cores' maximum overclocking
// ratio through the mailbox), ITEM_OP_SAVE writes the BIOS overclocking variable's per-core
// fields and sets its mode field to 2. After a save commit (SwPatchFlag set) the next apply
// commit saves once more instead of touching the MSRs. What a SetItem does is decided by
// DecideRatioAction (ratio_decision.h) and carried out here. The default item reads the BIOS
// default ratios of the AP-data variable and takes no SetItem.
#pragma once

#include <cstdint>

#include "../framework/base_items.h"
#include "ratio_staging.h"

enum class CoreKind : uint8_t { kPerformance, kEfficient, kBiosDefault };

struct TurboRatioArgs {
  CoreKind kind = CoreKind::kBiosDefault;
  RatioStaging* staging = nullptr;        // this kind's selection and staging (the default item: P cores)
  uint32_t ratio_msr = 0;                 // ratio limit n in byte n (not used by the default item)
  uint32_t mode_item = 0;                 // settings field set to 2 by a save commit
  const uint32_t* saved_items = nullptr;  // settings fields of cores 0-7's saved ratios
};

class C_TURBO_RATIO_ITEM : public C_ITEM {
 public:
  using Args = TurboRatioArgs;
  C_TURBO_RATIO_ITEM(const ITEM_INFO& info, const Args& args);
  void GetItem(ITEM_STATUS* status) override;
  void SetItem(ITEM_STATUS* status) override;

 private:
  uint32_t LowerEnd(uint64_t platform_info, uint64_t flex) const;
  void ApplyCommit(ITEM_STATUS* status);
  void SaveStaged(ITEM_STATUS* status, bool make_save);
  void SetMaxOcRatio(ITEM_STATUS* status);

  const Args* args_;
  RatioStaging& staging_;
};
