// The library's write procedure run on copies, and the result read from the progress records.
#include "flash_plan.h"

#include <algorithm>
#include <cstring>

#include "flup_codes.h"
#include "platform/vboard/firmware/carry_over.h"
#include "platform/vboard/firmware/flash_layout.h"

namespace flashtool {

namespace {

namespace fw = vboard::firmware;

constexpr uint32_t kBlock = fw::kSectorSize;
constexpr uint32_t kBlocks = fw::kFlashSize / kBlock;

// The chip as the procedure leaves it, with the requests it makes per block.
class ChipModel {
 public:
  explicit ChipModel(const uint8_t* installed)
      : cells_(installed, installed + fw::kFlashSize), erases_(kBlocks), programs_(kBlocks) {}

  const uint8_t* at(uint32_t offset) const { return cells_.data() + offset; }
  void erase(uint32_t offset) {
    std::memset(cells_.data() + (offset & ~(kBlock - 1)), 0xFF, kBlock);
    ++erases_[offset / kBlock];
  }
  void program(uint32_t offset, const uint8_t* data, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) cells_[offset + i] &= data[i];
    ++programs_[offset / kBlock];
  }
  uint32_t erases(uint32_t block) const { return erases_[block]; }
  uint32_t programs(uint32_t block) const { return programs_[block]; }

 private:
  std::vector<uint8_t> cells_;
  std::vector<uint32_t> erases_, programs_;
};

// WriteRange: block by block, a block that matches is skipped, except the range's last.
void WriteRange(ChipModel& chip, uint32_t offset, const uint8_t* data, uint32_t size) {
  for (uint32_t done = 0; done < size;) {
    const uint32_t n = std::min(size - done, kBlock);
    const bool last = size - done <= kBlock;
    if (last || std::memcmp(chip.at(offset + done), data + done, n) != 0) {
      chip.erase(offset + done);
      chip.program(offset + done, data + done, n);
    }
    done += n;
  }
}

// WriteRegion: the whole region compared first; an equal one is not touched at all.
void WriteRegion(ChipModel& chip, const uint8_t* image, std::string_view name) {
  const fw::FlashRegion* r = fw::FindRegion(name);
  if (!r || std::memcmp(chip.at(r->offset), image + r->offset, r->size) == 0) return;
  WriteRange(chip, r->offset, image + r->offset, r->size);
}

void RunProcedure(ChipModel& chip, uint32_t flags, const uint8_t* installed, std::vector<uint8_t>& image) {
  const bool full = !(flags & kFlagPartial);
  const bool us_main = full || (flags & kFlagWriteFvUsMain);
  if (full) {
    for (const char* name : {"NVRAM", "NVRAM_BACKUP"}) {
      const fw::FlashRegion* r = fw::FindRegion(name);
      for (uint32_t at = r->offset; at < r->offset + r->size; at += kBlock) chip.erase(at);
    }
  }
  if (!(flags & kFlagWriteFvUsMain)) fw::CarryOverBsa(installed, image.data());
  const fw::FlashRegion* us = fw::FindRegion("FV_US_MAIN");
  const uint32_t signature = us->offset + fw::kFvSignatureOffset;
  uint8_t held_back[4];
  if (us_main) {
    std::memcpy(held_back, image.data() + signature, 4);
    std::memset(image.data() + signature, 0xFF, 4);
    WriteRegion(chip, image.data(), "FV_US_MAIN");
    std::memcpy(image.data() + signature, held_back, 4);
  }
  if (full) {
    for (const char* name : {"FV_BB", "FV_FSP_S", "FV_FSP_M", "FV_FSP_T", "FV_BB_AFTER_MEMORY_WRAPPER", "FV_DATA",
                             "FV_US_MR_ROM", "FV_MAIN"})
      WriteRegion(chip, image.data(), name);
  }
  if (!(flags & kFlagWriteFvBackup) && fw::MergeRecordStore(installed, image.data()))
    WriteRange(chip, fw::kRecordStoreOffset, image.data() + fw::kRecordStoreOffset, fw::kRecordStoreSize);
  if (flags & kFlagWriteFvBackup) WriteRegion(chip, image.data(), "FV_BACKUP");
  if (full || (flags & kFlagClearNvram)) {
    WriteRegion(chip, image.data(), "NVRAM_BACKUP");
    WriteRegion(chip, image.data(), "NVRAM");
  }
  if (us_main) chip.program(signature, image.data() + signature, 4);
}

bool InRecordStore(uint32_t offset) {
  return offset >= fw::kRecordStoreOffset && offset - fw::kRecordStoreOffset < fw::kRecordStoreSize;
}

// The state of an untouched block: handled and equal, or left as installed.
BlockState Untouched(const RegionPlan& r, uint32_t offset) {
  if (r.fate == RegionFate::kWritten) return BlockState::kSame;
  if (r.fate == RegionFate::kStoreMerged && InRecordStore(offset)) return BlockState::kSame;
  return BlockState::kKept;
}

// Region totals and states from the block states and request counts.
template <typename Requests>
void Summarise(FlashPlan& plan, const std::vector<RegionPlan>& rules, Requests requests) {
  plan.regions.clear();
  plan.erases = plan.programs = 0;
  for (const RegionPlan& rule : rules) {
    RegionBlocks r{rule.name, rule.span, RegionState::kKept, rule.fate, rule.differs, rule.carried_over};
    for (uint32_t at = rule.span.offset; at < rule.span.offset + rule.span.size; at += kBlock) {
      const uint32_t block = at / kBlock;
      ++r.blocks;
      ++r.by_state[static_cast<int>(plan.blocks[block])];
      const auto [erases, programs] = requests(block);
      r.erases += erases;
      r.programs += programs;
    }
    plan.erases += r.erases;
    plan.programs += r.programs;
    const bool touched = r.erases + r.programs > 0;
    switch (rule.fate) {
      case RegionFate::kWritten: r.state = touched ? RegionState::kWrite : RegionState::kSame; break;
      case RegionFate::kStoreMerged: r.state = RegionState::kCarried; break;
      case RegionFate::kKept: r.state = RegionState::kKept; break;
    }
    plan.regions.push_back(std::move(r));
  }
}

// The rules the plan was made with, for the result.
std::vector<RegionPlan> RulesOf(const FlashPlan& plan) {
  std::vector<RegionPlan> rules;
  for (const RegionBlocks& r : plan.regions) rules.push_back({r.name, r.span, r.fate, r.carried_over, r.differs});
  return rules;
}

}  // namespace

const char* BlockStateName(BlockState state) {
  switch (state) {
    case BlockState::kSame: return "same";
    case BlockState::kWrite: return "write";
    case BlockState::kWritten: return "written";
    case BlockState::kKept: return "kept";
    case BlockState::kEraseOnly: return "erased";
    case BlockState::kFailed: return "failed";
  }
  return "?";
}

const char* RegionStateName(RegionState state) {
  switch (state) {
    case RegionState::kWrite: return "write";
    case RegionState::kSame: return "same";
    case RegionState::kKept: return "kept";
    case RegionState::kCarried: return "carried";
  }
  return "?";
}

uint32_t FlashPlan::count(BlockState s) const {
  return static_cast<uint32_t>(std::count(blocks.begin(), blocks.end(), s));
}

FlashPlan PlanFlash(uint32_t flags, const uint8_t* installed, const uint8_t* image) {
  const UpdateScope scope = PlanUpdate(flags, installed, image);
  ChipModel chip(installed);
  std::vector<uint8_t> working(image, image + fw::kFlashSize);
  RunProcedure(chip, flags, installed, working);

  FlashPlan plan;
  plan.blocks.assign(kBlocks, BlockState::kKept);
  for (const RegionPlan& r : scope.regions) {
    for (uint32_t at = r.span.offset; at < r.span.offset + r.span.size; at += kBlock) {
      const uint32_t block = at / kBlock;
      plan.blocks[block] = chip.programs(block) ? BlockState::kWrite
                           : chip.erases(block) ? BlockState::kEraseOnly
                                                : Untouched(r, at);
    }
  }
  Summarise(plan, scope.regions, [&](uint32_t block) { return std::pair{chip.erases(block), chip.programs(block)}; });
  return plan;
}

FlashPlan PlanNothing(const uint8_t* installed, const uint8_t* image) {
  UpdateScope scope = PlanUpdate(0, installed, image);
  for (RegionPlan& r : scope.regions) {
    r.fate = RegionFate::kKept;
    r.carried_over.clear();
  }
  FlashPlan plan;
  plan.blocks.assign(kBlocks, BlockState::kKept);
  Summarise(plan, scope.regions, [](uint32_t) { return std::pair{0u, 0u}; });
  return plan;
}

FlashPlan ResultOf(const FlashPlan& plan, const WriteTally& tally, const std::vector<uint32_t>& failed_blocks,
                   bool verified) {
  FlashPlan done;
  done.result = true;
  done.verified = verified;
  done.blocks.assign(kBlocks, BlockState::kKept);
  const std::vector<RegionPlan> rules = RulesOf(plan);
  for (const RegionPlan& r : rules) {
    for (uint32_t at = r.span.offset; at < r.span.offset + r.span.size; at += kBlock) {
      const uint32_t block = at / kBlock;
      done.blocks[block] = tally.programs_of(block) ? BlockState::kWritten
                           : tally.erases_of(block) ? BlockState::kEraseOnly
                                                    : Untouched(r, at);
    }
  }
  for (uint32_t at : failed_blocks)
    if (at / kBlock < kBlocks) done.blocks[at / kBlock] = BlockState::kFailed;
  Summarise(done, rules, [&](uint32_t block) { return std::pair{tally.erases_of(block), tally.programs_of(block)}; });
  return done;
}

}  // namespace flashtool
