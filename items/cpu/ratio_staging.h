// The per-core ratio staging shared by the core ratio items for the life of the plug-in.
//
// A ratio SetItem on a selected core stages its ratio for apply (ratio-limit MSRs, now) or for
// save (BIOS overclocking variable, next boot); selecting index 0xFF and setting again
// commits every staged core. An entry of 0 means "no change", and entries are never cleared:
// a later commit uses them again.
#pragma once

#include <cstdint>

constexpr uint32_t kMaxCores = 8;
constexpr uint8_t kCommitIndex = 0xFF;

// Number of performance cores, set by the performance-core selection item.
extern uint8_t PCoreCount;
extern uint8_t PCoreRatioApply[kMaxCores];
extern uint8_t PCoreRatioSave[kMaxCores];
extern uint8_t ECoreRatioApply[kMaxCores];
extern uint8_t ECoreRatioSave[kMaxCores];
