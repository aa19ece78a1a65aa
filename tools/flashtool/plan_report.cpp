// The plan's words and JSON.
#include "plan_report.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "flup_codes.h"

namespace flashtool {

namespace {

// Puts a FlashPlan into words and into JSON from the same region states and block counts, so a new
// state has to be handled in both. PlanContext says who writes the flash: when the library does
// not, PlanText stops after one line, while PlanJson still fills in every field. TouchedRegionText
// and PictureLabelsOf supply short labels for the update's report and the picture, the latter from
// the identity JSON that identity_check.cpp builds. No state is kept between calls.
std::string RegionHead(const RegionBlocks& r) {
  return "    " + std::string(r.name) + " (" + Size(r.span.size) + " at " + Hex32(r.span.offset) + ")";
}

// Blocks in state kWrite and in state kWritten are added up, so the count is the same whichever of
// the two a block is in.
std::string BlocksWritten(const RegionBlocks& r) {
  const uint32_t written = r.count(BlockState::kWrite) + r.count(BlockState::kWritten);
  std::string text;
  // With 16 blocks, 4 of them kEraseOnly and 12 kWrite, the text is "erased whole, 12 of 16 blocks
  // programmed". The second test keeps a region whose blocks are all programmed out of this
  // wording.
  if (r.count(BlockState::kEraseOnly) + written == r.blocks && r.count(BlockState::kEraseOnly) > 0)
    text = "erased whole, " + std::to_string(written) + " of " + std::to_string(r.blocks) + " blocks programmed";
  else
    text = std::to_string(written) + " of " + std::to_string(r.blocks) + " blocks erased and programmed";
  return text;
}

// Returns an empty string when no region is in the state, which PlanText uses to leave the line
// out.
std::string NameList(const FlashPlan& plan, RegionState state, bool differing_only) {
  std::string names;
  for (const RegionBlocks& r : plan.regions)
    if (r.state == state && (!differing_only || r.differs)) names += (names.empty() ? "" : ", ") + std::string(r.name);
  return names;
}

Json SpanJson(Span s) { return {{"offset", s.offset}, {"offset_hex", Hex32(s.offset)}, {"size", s.size}, {"size_hex", Hex32(s.size)}}; }

// by_state must have kBlockStates entries, indexed by the BlockState value. States with a zero
// count are listed too, so the keys do not vary from plan to plan.
Json StateCounts(const uint32_t* by_state) {
  Json j = Json::object();
  for (int s = 0; s < kBlockStates; ++s) j[BlockStateName(static_cast<BlockState>(s))] = by_state[s];
  return j;
}

}  // namespace

std::string Size(uint64_t bytes) {
  char text[32];
  // The unit is picked before rounding, so one byte less than 1 MiB prints as "1024.0 KiB".
  if (bytes >= 0x100000) std::snprintf(text, sizeof text, "%.2f MiB", bytes / double(0x100000));
  else if (bytes >= 1024) std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
  else std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  return text;
}

std::string PlanText(const FlashPlan& plan, const PlanContext& c) {
  std::ostringstream text;
  if (!c.library_writes) {
    // Caller class 0x0300 asks the BIOS for operation 4, which keeps no capsule.
    text << ((c.caller_id & 0xFFFF) == 0x0300
                 ? "  the library writes nothing and the BIOS only verifies the capsule: nothing is installed\n"
                 : "  the library writes nothing: the BIOS takes the capsule over and writes the flash itself at the "
                   "next restart\n");
    return text.str();
  }
  std::string written, kept, carried;
  for (const RegionBlocks& r : plan.regions) {
    if (r.state == RegionState::kWrite) written += RegionHead(r) + ": " + BlocksWritten(r) + "\n";
    if (r.state == RegionState::kKept && r.differs) kept += RegionHead(r) + "\n";
    if (r.state == RegionState::kCarried) {
      const uint32_t store = r.count(BlockState::kWrite) + r.count(BlockState::kWritten);
      carried += RegionHead(r) + ": " +
                 (store ? "its record store is rewritten (" + std::to_string(store) + (store == 1 ? " block" : " blocks") +
                              ") with the installed records and the capsule's SICF; the rest is kept\n"
                        : "kept: the capsule brings no SICF record, so not even its record store is written\n");
    }
  }
  text << (written.empty() ? "  no region the update writes differs from the installed image\n"
                           : "  regions it will write:\n" + written);
  if (!carried.empty()) text << "  carried over:\n" << carried;
  if (!kept.empty()) text << "  kept as installed, though the capsule's differ:\n" << kept;
  const std::string same = NameList(plan, RegionState::kSame, false);
  if (!same.empty()) text << "  identical, not touched: " << same << '\n';
  for (const RegionBlocks& r : plan.regions)
    if (!r.carried_over.empty() && r.state != RegionState::kCarried)
      text << "  carried over from the installed firmware: the BSA_ data of " << r.name << '\n';
  text << "  in all " << plan.erases << " erases and " << plan.programs
       << " programs, when every block reads back at the first try\n";
  if (c.effective_flags & kFlagClearNvram) text << "  ClearNV would be sent by the update: the BIOS settings are reset at the next restart\n";
  else text << "  at the next restart after the update: nothing is pending (the library writes the flash now)\n";
  return text.str();
}

Json PlanJson(const FlashPlan& plan, const PlanContext& c) {
  Json j;
  j["written_by"] = c.library_writes ? "library" : "bios";
  j["counted_blocks"] = c.counted_blocks;
  j["erases"] = plan.erases;
  j["programs"] = plan.programs;
  uint32_t totals[kBlockStates] = {};
  for (BlockState b : plan.blocks) ++totals[static_cast<int>(b)];
  j["blocks"] = StateCounts(totals);
  Json regions = Json::array();
  for (const RegionBlocks& r : plan.regions) {
    Json carried = Json::array();
    for (Span s : r.carried_over) carried.push_back(SpanJson(s));
    regions.push_back({{"name", r.name},
                       {"offset", r.span.offset}, {"offset_hex", Hex32(r.span.offset)},
                       {"size", r.span.size}, {"size_hex", Hex32(r.span.size)},
                       {"state", RegionStateName(r.state)},
                       {"differs", r.differs},
                       {"blocks", r.blocks},
                       {"by_state", StateCounts(r.by_state)},
                       {"erases", r.erases},
                       {"programs", r.programs},
                       {"carried_over", carried}});
  }
  j["regions"] = regions;
  // Caller class 0x0300 has the BIOS verify only; it keeps nothing.
  j["restart"] = {{"pending_capsule", !c.library_writes && (c.caller_id & 0xFFFF) != 0x0300},
                  {"clear_nvram", (c.effective_flags & kFlagClearNvram) != 0}};
  return j;
}

std::string TouchedRegionText(const RegionBlocks& r) {
  std::string text(r.name);
  if (r.state == RegionState::kCarried) text += " (record store)";
  return text;
}

PictureLabels PictureLabelsOf(const std::string& capsule, const Json& identity) {
  PictureLabels labels{std::filesystem::path(capsule).filename().string(), "", ""};
  // Without an identity only the file name is known, and the other two labels stay empty.
  if (!identity.is_object()) return labels;
  // identity is const, and nlohmann's const operator[] needs the key to exist: "capsule" and
  // "matches" must be present. "forced" is read with a default and may be missing.
  const Json& id = identity["capsule"];
  // "capsule" is null for an image without a ROM-id; the identity label then stays empty, but the
  // match label is still set. The wording repeats that of IdentityText, so change both together.
  if (id.is_object())
    labels.identity = "platform " + id["platform"].get<std::string>() + ", model " + id["model"].get<std::string>() +
                      ", customer " + id["customer"].get<std::string>();
  labels.match = identity["matches"].get<bool>() ? "matches the installed firmware"
                 : identity.value("forced", false) ? "another board's firmware, taken with --force"
                                                   : "another board's firmware";
  return labels;
}

}  // namespace flashtool
