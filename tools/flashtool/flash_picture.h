// The update as a picture: the 16 MiB flash as a grid of its 4 KiB blocks, 64 to a row (one
// row is 256 KiB), each region a band in its own colour named beside the grid (so that no
// name hides a cell), each block
// marked with its state in the plan or the result (flash_plan.h), a legend with the count of
// each state, the list of regions with their states, the capsule's identity and the totals.
//
// Blocks of one state next to each other in a row and a region are one rectangle carrying
// `data-offset` (its first block's flash offset), `data-blocks` and `data-state`, with a
// tooltip naming the region and the range; so a reader (or a test) finds every block's
// state without counting pixels. The document is standalone SVG: no script, no external
// font or image, nothing that changes from run to run (no date, no path).
#pragma once

#include <string>

#include "flash_plan.h"

namespace flashtool {

struct PictureLabels {
  std::string capsule;   // the capsule's file name, without its folder
  std::string identity;  // "platform R7314, model QV-N215L-T3-K8, customer SI", or empty
  std::string match;     // "matches the installed firmware", or what differs
};

std::string DrawFlash(const FlashPlan& plan, const PictureLabels& labels);

}  // namespace flashtool
