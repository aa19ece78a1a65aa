// The update block by block: what an update with given flags will do to every 4 KiB block of
// the flash (the plan), and what it did (the result, from the progress records and the
// verify).
//
// The plan runs the library's write procedure on views of the installed flash and the
// capsule's image that take a copy of a 4 KiB block only where the procedure changes it (the
// blocks it erases or programs, the carry-overs, the held-back signature), by NOR rules: the
// carry-overs into the image, NVRAM and NVRAM_BACKUP erased first in a full update, each
// region written only when it differs, inside it each block erased and programmed only when
// it differs (the last block of every range always), the FV_US_MAIN signature held back and
// committed last. So its erase and program counts are the ones the chip will count when every
// block reads back at the first try.
//
// A region's state says what happens to it as a whole: `write` (blocks of it are erased or
// programmed), `same` (the update would write it but it is identical: nothing touched),
// `kept` (the flags or the library's rules leave it as installed) and `carried` (FV_BACKUP
// without write-fv-backup: only its record store is rewritten, from the installed records and
// the capsule's SICF; the rest stays).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "update_rules.h"
#include "write_tally.h"

namespace flashtool {

enum class BlockState : uint8_t {
  kSame,       // handled by the update, equal: not touched
  kWrite,      // plan: to be erased (where needed) and programmed
  kWritten,    // result: programmed, and read back as the capsule's (or not verified)
  kKept,       // left as installed by the flags or the library's rules
  kEraseOnly,  // erased and not programmed (NVRAM blocks that are empty in the image)
  kFailed,     // result: does not read back as the capsule's
};
inline constexpr int kBlockStates = 6;

enum class RegionState : uint8_t { kWrite, kSame, kKept, kCarried };

// "same", "write", "written", "kept", "erased", "failed"; "write", "same", "kept", "carried".
const char* BlockStateName(BlockState state);
const char* RegionStateName(RegionState state);

struct RegionBlocks {
  std::string_view name;
  Span span;
  RegionState state;
  RegionFate fate;                // what the library's rules do with it
  bool differs;                   // the capsule's bytes differ from the installed (carry-overs excepted)
  std::vector<Span> carried_over; // installed bytes the library keeps inside a written region
  uint32_t blocks = 0;
  uint32_t by_state[kBlockStates] = {};
  uint64_t erases = 0, programs = 0;  // flash requests, as the chip counts them

  uint32_t count(BlockState s) const { return by_state[static_cast<int>(s)]; }
};

struct FlashPlan {
  bool result = false;    // what the update did rather than what it will do
  bool verified = false;  // result: the image was read back and compared
  std::vector<BlockState> blocks;    // one per 4 KiB block of the flash
  std::vector<RegionBlocks> regions;  // in flash order
  uint64_t erases = 0, programs = 0;

  uint32_t count(BlockState s) const;
};

// What an update with the (effective) flags will do. `installed` and `image` are 16 MiB each.
FlashPlan PlanFlash(uint32_t flags, const uint8_t* installed, const uint8_t* image);

// The plan of an update in which the library writes nothing (the BIOS takes the capsule
// over): every block kept.
FlashPlan PlanNothing(const uint8_t* installed, const uint8_t* image);

// What the update did: the requests seen in the progress records, and the blocks the verify
// found differing (`verified` false when there was no verify).
FlashPlan ResultOf(const FlashPlan& plan, const WriteTally& tally, const std::vector<uint32_t>& failed_blocks,
                   bool verified);

}  // namespace flashtool
