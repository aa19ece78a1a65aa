// The library's write rules as a table of regions.
#include "update_rules.h"

#include <algorithm>
#include <cstring>

#include "flup_codes.h"
#include "firmware/flash_layout.h"
#include "firmware/image_facts.h"

namespace flashtool {

namespace {

namespace fw = firmware;

// FateOf alone turns a rule and the flag word into a fate, so PlanUpdate and ExtraBlocks share one
// reading of the flags.
enum class Rule {
  kNever,          // ME, FV_EVENT_LOG, IGD
  kFull,           // written in a full update
  kFullOrClearNv,  // NVRAM, NVRAM_BACKUP
  kFullOrUsMain,   // FV_US_MAIN
  kBackup,         // FV_BACKUP: whole with write-fv-backup, else its record store merged
};

struct RegionRule {
  std::string_view name;
  Rule rule;
};

// PlanUpdate keeps this row order and its result is promised in flash order, so a new region's row
// goes at its place in the flash. A name FindRegion does not know is passed over.
constexpr RegionRule kRules[] = {
    {"ME", Rule::kNever},
    {"NVRAM", Rule::kFullOrClearNv},
    {"NVRAM_BACKUP", Rule::kFullOrClearNv},
    {"FV_BACKUP", Rule::kBackup},
    {"FV_EVENT_LOG", Rule::kNever},
    {"IGD", Rule::kNever},
    {"FV_DATA", Rule::kFull},
    {"FV_US_MAIN", Rule::kFullOrUsMain},
    {"FV_MAIN", Rule::kFull},
    {"FV_US_MR_ROM", Rule::kFull},
    {"FV_BB_AFTER_MEMORY_WRAPPER", Rule::kFull},
    {"FV_FSP_S", Rule::kFull},
    {"FV_FSP_M", Rule::kFull},
    {"FV_FSP_T", Rule::kFull},
    {"FV_BB", Rule::kFull},
};

// The partial bit takes the default away and single bits give regions back: partial with
// clear-nvram writes NVRAM and NVRAM_BACKUP but keeps FV_MAIN. kBackup does not look at the
// partial bit, so FV_BACKUP counts as merged in a partial update too.
RegionFate FateOf(Rule rule, uint32_t flags) {
  const bool full = !(flags & kFlagPartial);
  switch (rule) {
    case Rule::kNever: return RegionFate::kKept;
    case Rule::kFull: return full ? RegionFate::kWritten : RegionFate::kKept;
    case Rule::kFullOrClearNv: return full || (flags & kFlagClearNvram) ? RegionFate::kWritten : RegionFate::kKept;
    case Rule::kFullOrUsMain: return full || (flags & kFlagWriteFvUsMain) ? RegionFate::kWritten : RegionFate::kKept;
    case Rule::kBackup: return flags & kFlagWriteFvBackup ? RegionFate::kWritten : RegionFate::kStoreMerged;
  }
  return RegionFate::kKept;
}

// [span] minus the carried-over parts, in order.
std::vector<Span> Without(Span span, std::vector<Span> holes) {
  // The walk below needs the holes by rising offset. For a span at 0x1000 of size 0x1000 with a
  // hole at 0x1800 of size 0x100, it gives 0x1000 size 0x800, then 0x1900 size 0x700.
  std::sort(holes.begin(), holes.end(), [](Span a, Span b) { return a.offset < b.offset; });
  std::vector<Span> parts;
  uint32_t at = span.offset, end = span.offset + span.size;
  for (Span h : holes) {
    if (h.offset > at) parts.push_back({at, std::min(h.offset, end) - at});
    // The maximum keeps the cursor from moving back when a hole lies inside one already passed.
    at = std::max(at, h.offset + h.size);
  }
  if (at < end) parts.push_back({at, end - at});
  return parts;
}

std::vector<Span> ComparedParts(const RegionPlan& r) {
  if (r.fate != RegionFate::kWritten) return {};
  return Without(r.span, r.carried_over);
}

}  // namespace

std::vector<Span> UpdateScope::compared() const {
  std::vector<Span> spans;
  for (const RegionPlan& r : regions)
    for (Span s : ComparedParts(r)) spans.push_back(s);
  return spans;
}

// Region offsets index both buffers directly, so each must hold the whole flash. The carry-overs
// are filled in before `differs` is worked out, because ComparedParts leaves them out.
UpdateScope PlanUpdate(uint32_t flags, const uint8_t* installed, const uint8_t* image) {
  UpdateScope scope;
  for (const RegionRule& row : kRules) {
    const fw::FlashRegion* layout = fw::FindRegion(row.name);
    if (!layout) continue;
    RegionPlan r{row.name, {layout->offset, layout->size}, FateOf(row.rule, flags), {}, false};
    if (r.fate == RegionFate::kStoreMerged) r.carried_over.push_back({fw::kRecordStoreOffset, fw::kRecordStoreSize});
    if (row.rule == Rule::kFullOrUsMain && !(flags & kFlagWriteFvUsMain)) {
      // The library copies the installed data over the image's when both blocks exist and
      // have the same, non-zero length.
      auto from = fw::FindBsa(installed, fw::kFlashSize);
      auto to = fw::FindBsa(image, fw::kFlashSize);
      // The hole is placed where the image has its block and starts 8 bytes in, so those first 8
      // bytes are still compared. If a block is missing or the lengths differ, the whole region is
      // compared.
      if (from && to && from->length == to->length && from->length != 0)
        r.carried_over.push_back({to->offset + 8, to->length});
    }
    if (r.fate == RegionFate::kWritten) {
      for (Span s : ComparedParts(r))
        r.differs = r.differs || std::memcmp(installed + s.offset, image + s.offset, s.size) != 0;
    } else {
      // A kept region (or the kept part of FV_BACKUP) that differs is worth naming.
      for (Span s : Without(r.span, r.fate == RegionFate::kStoreMerged ? r.carried_over : std::vector<Span>{}))
        r.differs = r.differs || std::memcmp(installed + s.offset, image + s.offset, s.size) != 0;
    }
    scope.regions.push_back(std::move(r));
  }
  return scope;
}

std::string RegionName(uint32_t offset) {
  const fw::FlashRegion* r = fw::RegionAt(offset);
  return r ? std::string(r->name) : std::string("?");
}

}  // namespace flashtool
