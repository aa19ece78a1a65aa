// The per-core ratio staging of one kind of core (performance or efficient), shared by that
// kind's selection item and ratio item for the life of the plug-in.
//
// The selection item writes `selected`; a ratio SetItem on a selected core stages its ratio
// for apply (ratio-limit MSR, now) or for save (BIOS overclocking variable, next boot);
// selecting index 0xFF and setting again commits every staged core. An entry of 0 means
// "no change", and entries are never cleared: a later commit uses them again. SwPatchFlag
// is set by the save branch and cleared by the apply branch (ratio_decision.h): after a save
// the next apply commit saves once more instead of touching the MSR.
#pragma once

#include <cstdint>

constexpr uint32_t kMaxCores = 8;
constexpr uint8_t kCommitIndex = 0xFF;

struct RatioStaging {
  uint8_t selected;           // the selection item's index: a core, or kCommitIndex
  uint8_t count;              // cores of this kind (PCoreCount for the performance cores)
  uint8_t apply[kMaxCores];   // PCoreRatioApply / ECoreRatioApply
  uint8_t save[kMaxCores];    // PCoreRatioSave / ECoreRatioSave
  uint8_t SwPatchFlag;
};

// All zero at load.
extern RatioStaging PCoreStaging;
extern RatioStaging ECoreStaging;
