// The write stage's order and flag rules: which regions an update writes, in which order and
// under which POST codes, with FV_US_MAIN's signature held back and committed last. The
// library runs it on the flash (update_procedure.cpp); flashtool's plan runs the very same
// template over a model of the chip that records instead of writing, so the plan cannot
// disagree with what the library does.
//
// `Flash` provides, each answering false at a block that never read back:
//   void PostCode(uint8_t code);
//   void EraseNvram();            NVRAM and NVRAM_BACKUP erased before a full update writes
//   void CarryOverBsa();          the installed "BSA_" block into the image
//   void MarkRunning();           the mark of an unfinished update (CMOS 0x6E)
//   bool WriteUsMainUnsigned();   FV_US_MAIN with its signature blanked
//   bool WriteRegion(const char* name);
//   bool WriteRecordStore();      the record store merged with the installed records
//   bool CommitSignature();       FV_US_MAIN's four signature bytes
// Header-only and freestanding: the deliverables compile it, and so does the tool.
#pragma once

#include <cstdint>

#include "status_codes.h"

namespace write_stage {

// POST codes of the write stage.
constexpr uint8_t kPostBegin = 0xF0, kPostUsMain = 0xFE, kPostBb = 0xF1, kPostFsp = 0xF2,
                  kPostBbAfterMemory = 0xF3, kPostData = 0xF4, kPostUsMrRom = 0xF5,
                  kPostMain = 0xF8, kPostRecordStore = 0xE1, kPostBackup = 0xE2,
                  kPostReserved = 0xF9, kPostNvramBackup = 0xFA, kPostNvram = 0xFB,
                  kPostSignature = 0xFC, kPostEnd = 0xFF;

struct Step {
  uint8_t post;  // 0: no code of its own
  const char* region;
};
inline constexpr Step kBootAndMain[] = {
    {kPostBb, "FV_BB"},         {kPostFsp, "FV_FSP_S"},    {0, "FV_FSP_M"},
    {0, "FV_FSP_T"},            {kPostBbAfterMemory, "FV_BB_AFTER_MEMORY_WRAPPER"},
    {kPostData, "FV_DATA"},     {kPostUsMrRom, "FV_US_MR_ROM"}, {kPostMain, "FV_MAIN"}};
inline constexpr Step kNvram[] = {{kPostNvramBackup, "NVRAM_BACKUP"}, {kPostNvram, "NVRAM"}};

// From the NVRAM erase to the signature's commit. A check (`check_only`) erases nothing and
// carries nothing over: its flash writers only count blocks. Answers the region in which a
// block did not read back, at which the stage stopped, or null.
template <class Flash>
const char* Run(Flash& flash, uint32_t flags, bool check_only) {
  const bool partial = (flags & FLAG_PARTIAL_UPDATE) != 0;
  const bool write_us_main = (flags & FLAG_WRITE_FV_US_MAIN) != 0;
  if (!partial && !check_only) flash.EraseNvram();
  if (!write_us_main && !check_only) flash.CarryOverBsa();
  flash.MarkRunning();

  if (!partial || write_us_main) {
    flash.PostCode(kPostUsMain);
    if (!flash.WriteUsMainUnsigned()) return "FV_US_MAIN";
  }
  if (!partial) {
    for (const Step& step : kBootAndMain) {
      if (step.post != 0) flash.PostCode(step.post);
      if (!flash.WriteRegion(step.region)) return step.region;
    }
  }
  if (!(flags & FLAG_WRITE_FV_BACKUP)) {
    if (!flash.WriteRecordStore()) return "FV_BACKUP";
  } else {
    flash.PostCode(kPostBackup);
    if (!flash.WriteRegion("FV_BACKUP")) return "FV_BACKUP";
  }
  if (!partial) {
    flash.PostCode(kPostReserved);
    flash.WriteRegion("FV_RESERVED");  // a region this board does not have: nothing to write
  }
  if (!partial || (flags & FLAG_CLEAR_NVRAM)) {
    for (const Step& step : kNvram) {
      flash.PostCode(step.post);
      if (!flash.WriteRegion(step.region)) return step.region;
    }
  }
  if (!partial || write_us_main) {
    flash.PostCode(kPostSignature);
    if (!flash.CommitSignature()) return "FV_US_MAIN";
  }
  return nullptr;
}

}  // namespace write_stage
