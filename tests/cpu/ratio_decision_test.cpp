// What a core ratio SetItem does, for every operation, kind of index and SwPatchFlag.
#include <gtest/gtest.h>

#include "items/cpu/ratio_decision.h"

namespace {

using A = RatioAction;

struct DecisionCase {
  uint32_t operation;
  uint32_t selected;
  uint8_t flag;
  RatioAction action;
  uint8_t flag_after;
};

TEST(DecideRatioAction, OneRowPerOperationIndexAndFlag) {
  constexpr uint32_t kSave = ITEM_OP_SAVE, kApply = ITEM_OP_APPLY, kBoth = ITEM_OP_SAVE | ITEM_OP_APPLY;
  const DecisionCase cases[] = {
      // Staging: cores 0 to 7.
      {kApply, 0, 0, A::kStageApply, 0},
      {kApply, 7, 1, A::kStageApply, 0},
      {kSave, 2, 0, A::kStageSave, 1},
      {kSave, 7, 1, A::kStageSave, 1},
      // The commit index: an apply after a save saves instead, and clears the flag.
      {kApply, 0xFF, 0, A::kCommitApply, 0},
      {kApply, 0xFF, 1, A::kSaveInsteadOfApply, 0},
      {kSave, 0xFF, 0, A::kCommitSave, 1},
      {kSave, 0xFF, 1, A::kCommitSave, 1},
      // Both bits: the apply branch alone.
      {kBoth, 0xFF, 0, A::kCommitApply, 0},
      {kBoth, 0xFF, 1, A::kSaveInsteadOfApply, 0},
      {kBoth, 3, 1, A::kStageApply, 0},
      // Indexes 8 to 0xFE are refused; the branch still sets the flag its way.
      {kApply, 8, 1, A::kRefuse, 0},
      {kSave, 0xFE, 0, A::kRefuse, 1},
      // Neither bit, or only bits the item does not know: nothing, the flag as it was.
      {0, 0xFF, 1, A::kNone, 1},
      {0, 2, 0, A::kNone, 0},
      {0x4, 0xFF, 1, A::kNone, 1},
  };
  for (const DecisionCase& c : cases) {
    const RatioDecision d = DecideRatioAction(c.operation, c.selected, c.flag);
    EXPECT_EQ(d.action, c.action) << "operation " << c.operation << " index " << c.selected << " flag " << int(c.flag);
    EXPECT_EQ(d.flag_after, c.flag_after) << "operation " << c.operation << " index " << c.selected << " flag "
                                          << int(c.flag);
  }
}

}  // namespace
