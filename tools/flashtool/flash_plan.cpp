// The library's write procedure run on block overlays of the installed flash and the capsule's
// image, and the result read from the progress records.
#include "flash_plan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "flup_codes.h"
#include "firmware/carry_over.h"
#include "firmware/flash_layout.h"
#include "updater/write_stage.h"

namespace flashtool {

namespace {

namespace fw = firmware;

constexpr uint32_t kBlock = fw::kSectorSize;
constexpr uint32_t kBlocks = fw::kFlashSize / kBlock;

static_assert(fw::kRecordStoreOffset % kBlock == 0 && fw::kRecordStoreSize % kBlock == 0);
static_assert(std::all_of(fw::kRegions.begin(), fw::kRegions.end(),
                          [](const fw::FlashRegion& r) { return r.offset % kBlock == 0 && r.size % kBlock == 0; }),
              "the procedure works in whole blocks");

constexpr std::array<uint8_t, kBlock> kErasedBlock = [] {
  std::array<uint8_t, kBlock> block{};
  block.fill(0xFF);
  return block;
}();

// 16 MiB seen block by block over bytes the plan does not own: a block reads the bytes
// underneath until the procedure changes it, and only then gets a copy of its own. An erased
// block reads a shared block of 0xFF until it is programmed.
class BlockOverlay {
 public:
  explicit BlockOverlay(const uint8_t* base) : view_(kBlocks), own_(kBlocks) {
    for (uint32_t b = 0; b < kBlocks; ++b) view_[b] = base + static_cast<size_t>(b) * kBlock;
  }

  const uint8_t* block(uint32_t index) const { return view_[index]; }
  // The block's own bytes, copied from what it reads now when it has none yet.
  uint8_t* own(uint32_t index) {
    if (!own_[index]) {
      own_[index] = std::make_unique<Block>();
      std::memcpy(own_[index]->data(), view_[index], kBlock);
      view_[index] = own_[index]->data();
    }
    return own_[index]->data();
  }
  void erase(uint32_t index) {
    own_[index].reset();
    view_[index] = kErasedBlock.data();
  }
  void write(uint32_t offset, const uint8_t* data, uint32_t size) {
    while (size > 0) {
      const uint32_t n = std::min(size, kBlock - offset % kBlock);
      std::memcpy(own(offset / kBlock) + offset % kBlock, data, n);
      offset += n;
      data += n;
      size -= n;
    }
  }

 private:
  using Block = std::array<uint8_t, kBlock>;
  std::vector<const uint8_t*> view_;
  std::vector<std::unique_ptr<Block>> own_;
};

// The chip as the procedure leaves it, with the requests it makes per block.
class ChipModel {
 public:
  explicit ChipModel(const uint8_t* installed) : cells_(installed), erases_(kBlocks), programs_(kBlocks) {}

  const uint8_t* block(uint32_t index) const { return cells_.block(index); }
  void erase(uint32_t offset) {
    cells_.erase(offset / kBlock);
    ++erases_[offset / kBlock];
  }
  // One program request: NOR programming only clears bits. Inside one block, as every
  // request of the procedure is.
  void program(uint32_t offset, const uint8_t* data, uint32_t size) {
    uint8_t* cells = cells_.own(offset / kBlock) + offset % kBlock;
    for (uint32_t i = 0; i < size; ++i) cells[i] &= data[i];
    ++programs_[offset / kBlock];
  }
  uint32_t erases(uint32_t block) const { return erases_[block]; }
  uint32_t programs(uint32_t block) const { return programs_[block]; }

 private:
  BlockOverlay cells_;
  std::vector<uint32_t> erases_, programs_;
};

// WriteRange: block by block, a block that matches is skipped, except the range's last.
void WriteRange(ChipModel& chip, const BlockOverlay& image, uint32_t offset, uint32_t size) {
  for (uint32_t at = offset; at < offset + size; at += kBlock) {
    const uint32_t block = at / kBlock;
    const bool last = at + kBlock == offset + size;
    if (last || std::memcmp(chip.block(block), image.block(block), kBlock) != 0) {
      chip.erase(at);
      chip.program(at, image.block(block), kBlock);
    }
  }
}

// WriteRegion: the whole region compared first; an equal one is not touched at all.
void WriteNamedRegion(ChipModel& chip, const BlockOverlay& image, std::string_view name) {
  const fw::FlashRegion* r = fw::FindRegion(name);
  if (!r) return;
  bool equal = true;
  for (uint32_t at = r->offset; equal && at < r->offset + r->size; at += kBlock)
    equal = std::memcmp(chip.block(at / kBlock), image.block(at / kBlock), kBlock) == 0;
  if (!equal) WriteRange(chip, image, r->offset, r->size);
}

// The library's write stage (updater/write_stage.h, the library's own source) on the chip
// model: every step the chip's requests as the library makes them when every block reads back
// at the first try. `working` starts as a view of the capsule's image and takes the
// carry-overs and the held-back signature. Both carry-overs read the capsule's bytes where
// `working` is still the same: the BSA_ block is the first change, and the record store lies
// in FV_BACKUP, apart from everything else the procedure changes.
class PlannedFlash {
 public:
  PlannedFlash(ChipModel& chip, const uint8_t* installed, const uint8_t* image)
      : chip_(chip), installed_(installed), image_(image), working_(image) {}

  void PostCode(uint8_t) {}
  void MarkRunning() {}
  void EraseNvram() {
    for (const char* name : {"NVRAM", "NVRAM_BACKUP"}) {
      const fw::FlashRegion* r = fw::FindRegion(name);
      for (uint32_t at = r->offset; at < r->offset + r->size; at += kBlock) chip_.erase(at);
    }
  }
  void CarryOverBsa() {
    if (const auto carry = fw::FindBsaCarry(installed_, image_))
      working_.write(carry->to, installed_ + carry->from, carry->length);
  }
  bool WriteUsMainUnsigned() {
    uint8_t* signature = working_.own(kSignature / kBlock) + kSignature % kBlock;
    uint8_t held_back[4];
    std::memcpy(held_back, signature, 4);
    std::memset(signature, 0xFF, 4);
    WriteNamedRegion(chip_, working_, "FV_US_MAIN");
    std::memcpy(signature, held_back, 4);
    return true;
  }
  bool WriteRegion(const char* name) {
    WriteNamedRegion(chip_, working_, name);
    return true;
  }
  bool WriteRecordStore() {
    std::vector<uint8_t> store(fw::kRecordStoreSize);
    if (fw::MergedRecordStore(installed_, image_, store.data())) {
      working_.write(fw::kRecordStoreOffset, store.data(), fw::kRecordStoreSize);
      WriteRange(chip_, working_, fw::kRecordStoreOffset, fw::kRecordStoreSize);
    }
    return true;
  }
  bool CommitSignature() {
    chip_.program(kSignature, working_.block(kSignature / kBlock) + kSignature % kBlock, 4);
    return true;
  }

 private:
  static constexpr uint32_t kSignature = fw::FindRegion("FV_US_MAIN")->offset + fw::kFvSignatureOffset;

  ChipModel& chip_;
  const uint8_t* installed_;
  const uint8_t* image_;
  BlockOverlay working_;
};

void RunProcedure(ChipModel& chip, uint32_t flags, const uint8_t* installed, const uint8_t* image) {
  PlannedFlash flash(chip, installed, image);
  write_stage::Run(flash, flags, /*check_only=*/false);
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
  RunProcedure(chip, flags, installed, image);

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
