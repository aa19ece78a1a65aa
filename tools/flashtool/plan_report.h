// The plan of an update in words and as JSON, shared by `check` (which prints it) and
// `update` (which shows it before it asks and repeats it in its JSON beside the result).
//
// The words follow the region states of flash_plan.h, so the plan and the report name each
// region the same way: a region the update writes is "written", FV_BACKUP with its record
// store merged is "carried over", a region the library leaves alone is "kept".
#pragma once

#include <cstdint>
#include <string>

#include "flash_picture.h"
#include "flash_plan.h"
#include "session.h"

namespace flashtool {

// "5.94 MiB", "192.0 KiB", "12 bytes".
std::string Size(uint64_t bytes);

struct PlanContext {
  uint32_t caller_id;
  uint32_t effective_flags;  // the flags as the library applies them
  uint32_t counted_blocks;   // the counting pass's block count (in the JSON)
  bool library_writes;       // false: the BIOS takes the capsule over
};

// The plan's lines (regions written, carried over, kept, identical; the totals; ClearNV),
// each indented by two spaces.
std::string PlanText(const FlashPlan& plan, const PlanContext& context);

// `plan` of --json check and update: the totals, one entry per region (name, offset, size,
// state, block counts) and what the next restart will do.
Json PlanJson(const FlashPlan& plan, const PlanContext& context);

// A region's line in the report of what the update did: "FV_MAIN (152 blocks)".
std::string TouchedRegionText(const RegionBlocks& region);

// The picture's words for the capsule, from the command's `identity` field (null when the
// capsule holds no image the library takes).
PictureLabels PictureLabelsOf(const std::string& capsule, const Json& identity);

}  // namespace flashtool
