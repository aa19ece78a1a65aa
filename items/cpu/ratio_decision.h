// What one SetItem of a core ratio item does, decided from the record's operation, the
// selected index and SwPatchFlag alone; C_TURBO_RATIO_ITEM carries it out.
//
// ITEM_OP_APPLY wins when both bits are set. On the commit index an apply commits the staged
// ratios to the MSR, unless a save came before it (SwPatchFlag 1): then it saves the staged
// ratios once more instead. A save on the commit index commits them to the BIOS variable.
// Below the commit index, indexes 0 to 7 stage; 8 to 0xFE are refused. The apply branch
// leaves SwPatchFlag 0, the save branch 1 (also when it refused); with neither bit nothing
// happens.
#pragma once

#include <cstdint>

#include "../framework/item_types.h"
#include "ratio_staging.h"

enum class RatioAction : uint8_t {
  kNone,
  kStageApply,
  kStageSave,
  kCommitApply,
  kCommitSave,
  kSaveInsteadOfApply,
  kRefuse,
};

struct RatioDecision {
  RatioAction action;
  uint8_t flag_after;  // SwPatchFlag once the action is carried out
};

constexpr RatioDecision DecideRatioAction(uint32_t operation, uint32_t selected, uint8_t sw_patch_flag) {
  if (operation & ITEM_OP_APPLY) {
    if (selected == kCommitIndex)
      return {sw_patch_flag == 1 ? RatioAction::kSaveInsteadOfApply : RatioAction::kCommitApply, 0};
    return {selected < kMaxCores ? RatioAction::kStageApply : RatioAction::kRefuse, 0};
  }
  if (operation & ITEM_OP_SAVE) {
    if (selected == kCommitIndex) return {RatioAction::kCommitSave, 1};
    return {selected < kMaxCores ? RatioAction::kStageSave : RatioAction::kRefuse, 1};
  }
  return {RatioAction::kNone, sw_patch_flag};
}
