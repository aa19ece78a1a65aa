// The update procedure: the counting pass, which blocks a real update erases and programs,
// retries, the progress counter and callback, the side-port sequence and the held-back
// FV_US_MAIN signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "platform/hwax/hwax.h"
#include "updater_fixtures.h"

namespace updater_test {
namespace {

using Op = vboard::SpiFlash::Operation;

// (kind, offset, length) of every flash operation, in order.
std::vector<std::tuple<int, uint32_t, uint32_t>> Operations(UpdaterHarness& h) {
  std::vector<std::tuple<int, uint32_t, uint32_t>> ops;
  // The list reaches back to the last Install, which clears the flash counters; a test that wants
  // the update alone relies on the check adding nothing.
  for (const Op& op : Flash(h).operations()) ops.emplace_back(op.kind, op.offset, op.length);
  return ops;
}

// Erased flash reads 0xFF. The range must lie inside the image, as the iterators are not bounded
// here.
bool AllErased(const std::vector<uint8_t>& image, uint32_t offset, uint32_t size) {
  return std::all_of(image.begin() + offset, image.begin() + offset + size,
                     [](uint8_t b) { return b == 0xFF; });
}

// One row of the counting table: the check's flags, whether the image keeps its 0x46434953 record,
// and the expected block count.
struct CountCase {
  const char* name;
  uint32_t flags;
  bool sicf;
  uint32_t blocks;
};

class CountingPass : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountingPass, CountsTheBlocksTheUpdateWillTake) {
  UpdaterHarness flup;
  FirmwareSpec spec;
  if (!GetParam().sicf)
    std::erase_if(spec.records, [](const auto& r) { return r.tag == 0x46434953; });
  // Flash and capsule hold the same image, yet the count is far from zero: the pass counts the
  // blocks in scope, not those that differ.
  Install(flup, Image(spec));
  auto capsule = CapsuleOf(Image(spec));
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule, GetParam().flags), STATUS_SUCCESS) << flup.message();
  EXPECT_EQ(flup.block_count(), GetParam().blocks);
  EXPECT_EQ(flup.message(), "Image validation sucessfully completed. ");
  EXPECT_TRUE(Flash(flup).operations().empty()) << "a check programs nothing";
}

// Blocks are 0x1000 bytes. The record store at 0x564000 to 0x568000 gives 4, the difference
// between 2773 and 2769; FV_US_MAIN at 0x690000 to 0x6D0000 gives 64; NVRAM and its backup at
// 0x500000 to 0x560000 give 96. The write_backup total starts from 2769, the count without the
// record store.
INSTANTIATE_TEST_SUITE_P(
    Flags, CountingPass,
    ::testing::Values(CountCase{"none", 0, true, 2773}, CountCase{"no_sicf", 0, false, 2769},
                      CountCase{"partial", FLAG_PARTIAL_UPDATE, true, 4},
                      CountCase{"partial_us_main", FLAG_PARTIAL_UPDATE | FLAG_WRITE_FV_US_MAIN,
                                true, 64 + 4 + 1},
                      CountCase{"partial_clear_nvram", FLAG_PARTIAL_UPDATE | FLAG_CLEAR_NVRAM,
                                true, 4 + 96},
                      CountCase{"write_backup", FLAG_WRITE_FV_BACKUP, true, 2769 + 16}),
    [](const auto& info) { return std::string(info.param.name); });

// An update of the installed image itself: NVRAM and NVRAM_BACKUP are erased and their
// non-blank blocks (and always their last block) programmed; FV_US_MAIN's first block (its
// signature blanked in the image) and last block; the record store's changed blocks and its
// last block; then the 4-byte signature commit. Every other region is skipped whole.
TEST(Update, OfTheInstalledImageTouchesOnlyTheBlocksThatMustChange) {
  UpdaterHarness flup;
  // The operations compared below come from the flash device's own log, so this test does not need
  // the board trace.
  flup.trace_enabled(false);
  const auto installed = Image();
  Install(flup, installed);
  auto capsule = CapsuleOf(installed);
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  const auto merged = RomOf(capsule);  // the record store as the check merged it

  // The expected list is built in the order the procedure works, because the final comparison
  // checks sequence as well as content. It opens with 96 bare erases, 0x500000 to 0x55F000, before
  // anything is programmed.
  std::vector<std::tuple<int, uint32_t, uint32_t>> expected;
  for (uint32_t o = 0x500000; o < 0x560000; o += 0x1000) expected.emplace_back(Op::kErase, o, 0x1000);
  // A rewritten block is an erase followed by a program at the same offset.
  auto block = [&](uint32_t o, uint32_t n = 0x1000) {
    expected.emplace_back(Op::kErase, o, 0x1000);
    expected.emplace_back(Op::kProgram, o, n);
  };
  block(0x690000);
  block(0x6CF000);
  // Covers the first three record-store blocks, each listed only if the merge changed it. The
  // fourth, 0x567000, is added below without a comparison.
  for (uint32_t o = 0x564000; o < 0x567000; o += 0x1000)
    if (!std::equal(merged.begin() + o, merged.begin() + o + 0x1000, installed.begin() + o)) block(o);
  block(0x567000);
  // The last blocks are 0x55F000 for the backup and 0x52F000 for NVRAM. A wholly blank region is
  // left out, last block included; otherwise the blocks listed are erased a second time before
  // they are programmed.
  for (uint32_t base : {0x530000u, 0x500000u})  // NVRAM_BACKUP first, then NVRAM
    if (!AllErased(merged, base, 0x30000))  // a blank region equals the erased flash
      for (uint32_t o = base; o < base + 0x30000; o += 0x1000)
      if (o == base + 0x2F000 || !AllErased(merged, o, 0x1000)) block(o);
  // The commit has no erase of its own: the four bytes were left at 0xFF, and programming can
  // clear bits in erased flash. It has to come last, so that an interrupted update leaves the
  // volume without its signature.
  expected.emplace_back(Op::kProgram, 0x690028, 4);

  ASSERT_EQ(flup.update(capsule), STATUS_SUCCESS) << flup.message();
  EXPECT_EQ(Operations(flup), expected);
  // The comparison uses the merged ROM, not the installed one, since the check may have changed
  // the record store inside the capsule.
  EXPECT_EQ(flup.flash(), merged);
  EXPECT_EQ(flup.block_count(), 0u);
  EXPECT_EQ(flup.message(), "BIOS update successfully completed. ");
}

TEST(Update, ChangedRegionIsWrittenAndEndsEqualToTheImage) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  Install(flup, Image());
  FirmwareSpec next;
  next.revisions["FV_DATA"] = 2;
  auto capsule = CapsuleOf(Image(next));
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  ASSERT_EQ(flup.update(capsule), STATUS_SUCCESS);
  const auto flash = flup.flash();
  EXPECT_EQ(flash, RomOf(capsule));
  // A set, so a block programmed more than once still counts once.
  std::set<uint32_t> programmed;
  for (const Op& op : Flash(flup).operations())
    if (op.kind == Op::kProgram && op.offset >= 0x590000 && op.offset < 0x690000)
      programmed.insert(op.offset);
  uint32_t differing = 0;
  // Rebuilt from the default spec, which gives the same bytes that were installed at the start.
  const auto before = Image();
  // Each of the 256 blocks adds 0 or 1. The last, 0x68F000, adds 1 whether or not it differs, and
  // no more than 1 if both conditions hold.
  for (uint32_t o = 0x590000; o < 0x690000; o += 0x1000)
    differing += !std::equal(flash.begin() + o, flash.begin() + o + 0x1000, before.begin() + o) ||
                 o == 0x68F000;
  EXPECT_EQ(programmed.size(), differing) << "only blocks that differ, and the last one";
}

TEST(Update, PartialWritesOnlyTheRecordStore) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  Install(flup, Image());
  FirmwareSpec next;
  // FV_MAIN and NVRAM differ from the flash on purpose: a partial update has to leave them alone
  // although they changed.
  next.revisions["FV_MAIN"] = 2;
  next.revisions["NVRAM"] = 2;
  auto capsule = CapsuleOf(Image(next));
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule, FLAG_PARTIAL_UPDATE), STATUS_SUCCESS);
  ASSERT_EQ(flup.update(capsule, FLAG_PARTIAL_UPDATE), STATUS_SUCCESS);
  // Without this, an update that wrote nothing would pass the loop below.
  ASSERT_FALSE(Flash(flup).operations().empty());
  for (const Op& op : Flash(flup).operations())
    EXPECT_TRUE(op.offset >= 0x564000 && op.offset < 0x568000) << std::hex << op.offset;
  EXPECT_EQ(flup.block_count(), 0u);
}

TEST(Update, PartialWithFvUsMainTakesTheImagesBsaBlock) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  Install(flup, Image());
  FirmwareSpec next;
  // The replacement has the default data's length, so only the contents change and not the layout
  // around them.
  next.bsa_data = std::vector<uint8_t>(FirmwareSpec::DefaultBsaData().size(), 0x42);
  auto capsule = CapsuleOf(Image(next));
  flup.set_caller_id(kDirectFlashCaller);
  const uint32_t flags = FLAG_PARTIAL_UPDATE | FLAG_WRITE_FV_US_MAIN;
  ASSERT_EQ(flup.check(capsule, flags), STATUS_SUCCESS);
  ASSERT_EQ(flup.update(capsule, flags), STATUS_SUCCESS);
  const auto flash = flup.flash();
  const auto& us = Region("FV_US_MAIN");
  // The whole region is compared, so the new data must have arrived and the signature at offset 40
  // (0x690028) must have been committed.
  EXPECT_TRUE(std::equal(flash.begin() + us.offset, flash.begin() + us.offset + us.size,
                         RomOf(capsule).begin() + us.offset));
  EXPECT_EQ(Le32At(flash, us.offset + 40), Le32At(RomOf(capsule), us.offset + 40));
}

// A block that never reads back is tried 21 times; then the update stops there with the
// write failure: nothing after it is written, FV_US_MAIN stays unsigned (the BIOS's guard
// against a half-written update) and CMOS 0x6E keeps the mark of an unfinished update.
TEST(Update, BlockThatNeverReadsBackStopsTheUpdateWithTheWriteFailure) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  const auto installed = Image();
  Install(flup, installed);
  FirmwareSpec next;
  next.revisions["FV_MAIN"] = 2;
  next.revisions["NVRAM"] = 2;
  auto capsule = CapsuleOf(Image(next));
  // Volume bytes all have bit 7 set; this one's stays clear.
  ASSERT_TRUE(flup.board().faults().rules().empty());
  flup.board().faults().add(vboard::Faults::parse(
      {{"op", "flash.stuck_bits"}, {"address", "0x6D1010"}, {"params", {{"mask", "0x80"}, {"value", 0}}}}));
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule, FLAG_SET_FTM_ACTIVE), STATUS_SUCCESS);
  EXPECT_EQ(flup.update(capsule, FLAG_SET_FTM_ACTIVE), STATUS_FLASH_WRITE_FAILED);
  EXPECT_EQ(flup.message(), "Flash write failed: FV_MAIN does not read back.");
  uint32_t erases = 0, programs = 0;
  for (const Op& op : Flash(flup).operations())
    if (op.offset == 0x6D1000) (op.kind == Op::kErase ? erases : programs)++;
  EXPECT_EQ(erases, 21u);
  EXPECT_EQ(programs, 21u);
  EXPECT_EQ(Flash(flup).operations().back().offset, 0x6D1000u) << "nothing is written after it";
  const auto flash = flup.flash();
  EXPECT_TRUE(std::equal(flash.begin() + 0x6D2000, flash.begin() + 0xCC0000, installed.begin() + 0x6D2000));
  EXPECT_EQ(Le32At(flash, 0x690028), 0xFFFFFFFFu) << "the FV_US_MAIN signature is not committed";
  EXPECT_EQ(Ports(flup).cmos(0x6E), 0x5A);
  auto* store = flup.board().find<vboard::VariableStoreApi>();
  ASSERT_NE(store, nullptr);
  EXPECT_FALSE(store->get("FTMActiveFlag", vboard::parse_guid("4034591C-48EA-4CDC-864F-E7CB61CFD0F2")));
  EXPECT_FALSE(flup.board().find<vboard::SecureFlash>()->has_pending());
}

// The progress of the procedure as the tool's callback sees it.
struct ProcedureProgress {
  // Filled in by OnProgress while an update runs. The signature flag starts true and one bad
  // observation clears it for good, so it means something only if us_main_rewritten was set as
  // well.
  UpdaterHarness* harness = nullptr;
  std::vector<uint32_t> counts;
  bool signature_missing_throughout = true;
  bool us_main_rewritten = false;
  bool committed = false;
};
// The callback receives nothing but the record, so its state has to be reachable globally. It must
// be set before an update that passes OnProgress, which uses it without a null check, and is
// cleared once the update returns.
ProcedureProgress* g_procedure_progress = nullptr;

// Reads the flash offset from record bytes 4 to 7, lowest byte first, and the SMI command from
// byte 16. The calling convention has to match the one HWAX uses, because the address travels as a
// plain integer.
void BK_CDECL OnProgress(HWAX_PROGRESS_RECORD record) {
  ProcedureProgress& p = *g_procedure_progress;
  p.counts.push_back(p.harness->block_count());
  const uint32_t offset = record.bytes[4] | record.bytes[5] << 8 | record.bytes[6] << 16 |
                          uint32_t(record.bytes[7]) << 24;
  const uint8_t command = record.bytes[16];
  // Noted before the signature test below, so a signature already visible at the commit's own
  // callback is not held against the update.
  if (command == 0x23 && offset == 0x690028) p.committed = true;
  if (p.us_main_rewritten && !p.committed &&
      Le32At(Flash(*p.harness).data(), 0x690028) != 0xFFFFFFFF)
    p.signature_missing_throughout = false;
  // Noted after the signature test, so the old signature, which may still be in flash at the
  // callback for the first erase, is not judged.
  if (command == 0x22 && offset == 0x690000) p.us_main_rewritten = true;  // its first erase
}

TEST(Update, CounterFallsToZeroAndFvUsMainStaysUnsignedUntilTheCommit) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  Install(flup, Image());
  FirmwareSpec next;
  next.revisions["FV_US_MAIN"] = 2;
  next.revisions["FV_BB"] = 2;
  auto capsule = CapsuleOf(Image(next));
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  // Taken before the update, which counts the same variable down.
  const uint32_t counted = flup.block_count();
  ProcedureProgress progress;
  progress.harness = &flup;
  g_procedure_progress = &progress;
  ASSERT_EQ(flup.update(capsule, 0, reinterpret_cast<uintptr_t>(&OnProgress)), STATUS_SUCCESS);
  g_procedure_progress = nullptr;
  ASSERT_FALSE(progress.counts.empty());
  EXPECT_LE(progress.counts.front(), counted);
  // This also rules out a wrap below zero, which would show as a value near 0xFFFFFFFF.
  for (uint32_t c : progress.counts) EXPECT_LE(c, counted);
  // These two keep the next expectation from passing just because nothing was observed between
  // rewrite and commit.
  EXPECT_TRUE(progress.us_main_rewritten);
  EXPECT_TRUE(progress.committed);
  EXPECT_TRUE(progress.signature_missing_throughout);
  EXPECT_EQ(flup.block_count(), 0u);
  EXPECT_EQ(Le32At(flup.flash(), 0x690028), 0x4856465Fu);  // "_FVH"
}

// An update that handles more blocks than its check counted (here the check was partial)
// counts down to 0 and stays there instead of wrapping.
TEST(Update, CounterStopsAtZeroWhenTheUpdateHandlesMoreThanTheCheckCounted) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  Install(flup, Image());
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(kDirectFlashCaller);
  ProcedureProgress progress;
  progress.harness = &flup;
  g_procedure_progress = &progress;
  ASSERT_EQ(flup.check(capsule, FLAG_PARTIAL_UPDATE), STATUS_SUCCESS);
  ASSERT_EQ(flup.block_count(), 4u);
  ASSERT_EQ(flup.update(capsule, 0, reinterpret_cast<uintptr_t>(&OnProgress)), STATUS_SUCCESS);
  g_procedure_progress = nullptr;
  ASSERT_FALSE(progress.counts.empty());
  EXPECT_EQ(*std::max_element(progress.counts.begin(), progress.counts.end()), 4u) << "it never wraps";
  EXPECT_EQ(flup.block_count(), 0u);
}

// The side ports of a full update, POST codes and CMOS marks in order (the 0xE0 bytes are
// checked against the SMIs below).
TEST(Update, PostCodesAndCmosMarksFollowTheWriteStage) {
  UpdaterHarness flup;
  Install(flup, Image());
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  // Both records are emptied after the check, so that its own CMOS writes and SMIs do not mix with
  // those of the update. The trace stays enabled because the second half reads it.
  Ports(flup).clear_events();
  flup.clear_trace();
  ASSERT_EQ(flup.update(capsule), STATUS_SUCCESS);

  std::vector<std::string> seen;
  for (const auto& e : Ports(flup).events()) {
    char text[32];
    if (e.port == 0x80) std::snprintf(text, sizeof text, "POST %02X", e.value);
    else if (e.port == 0x71) std::snprintf(text, sizeof text, "CMOS %02X=%02X", e.index, e.value);
    else continue;
    // Repeats collapse even when writes to other ports lie between them, because those are skipped
    // before this line. A code sent for many blocks therefore appears once per stage.
    if (seen.empty() || seen.back() != text) seen.push_back(text);
  }
  // The 0x6E mark is set to 5A after the first POST code and returns to 00 as the very last step,
  // so it spans the rest of the procedure.
  const std::vector<std::string> expected = {
      "POST F0", "CMOS 6E=5A", "POST FE", "POST F1", "POST F2", "POST F3", "POST F4",
      "POST F5", "POST F8", "POST E1", "POST F9", "POST FA", "POST FB", "POST FC",
      "CMOS 78=00", "POST FF", "CMOS 6E=00"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(Ports(flup).cmos(0x6E), 0);

  // Every read, erase and write SMI is announced on port 0xE0 right before it; the NVRAM
  // erase comes before the 0x6E mark.
  const auto& events = flup.board().trace().events();
  // Holds the latest unused announcement. It goes back to 0 after a matching SMI, so one write to
  // port 0xE0 cannot cover two requests.
  uint8_t last_e0 = 0;
  bool marked = false;
  for (const auto& e : events) {
    if (e.op == "SetPortVal") {
      const uint16_t port = uint16_t(Arg(e, "port"));
      const uint8_t value = uint8_t(Arg(e, "value"));
      if (port == 0xE0) last_e0 = value;
      if (port == 0x71 && value == 0x5A) marked = true;
    } else if (e.op == "SetPortValReg") {
      const uint8_t command = uint8_t(Arg(e, "value"));
      if (command >= 0x21 && command <= 0x23) {
        EXPECT_EQ(last_e0, command);
        last_e0 = 0;
      }
    } else if (e.op == "flash.erase" && !marked) {
      // Until the mark is set, erases must stay within NVRAM and NVRAM_BACKUP, 0x500000 up to but
      // not including 0x560000.
      const uint32_t offset = uint32_t(Arg(e, "offset"));
      EXPECT_TRUE(offset >= 0x500000 && offset < 0x560000) << std::hex << offset;
    }
  }
  EXPECT_TRUE(marked);
}

TEST(Update, SetsFtmActiveFlagAfterARealUpdate) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  Install(flup, Image());
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule, FLAG_SET_FTM_ACTIVE), STATUS_SUCCESS);
  // The store is queried once after the check and once after the update, so the value found at the
  // end can be put down to the update.
  auto* store = flup.board().find<vboard::VariableStoreApi>();
  ASSERT_NE(store, nullptr);
  const auto guid = vboard::parse_guid("4034591C-48EA-4CDC-864F-E7CB61CFD0F2");
  EXPECT_FALSE(store->get("FTMActiveFlag", guid)) << "a check sets nothing";
  ASSERT_EQ(flup.update(capsule, FLAG_SET_FTM_ACTIVE), STATUS_SUCCESS);
  const auto flag = store->get("FTMActiveFlag", guid);
  ASSERT_TRUE(flag);
  EXPECT_EQ(flag->data, std::vector<uint8_t>{1});
  EXPECT_EQ(flag->attributes, 7u);
}

// FV_US_MAIN's signature is read back after its commit too: a bit that cannot take the "_FVH"
// fails the update in FV_US_MAIN, with the volume left unsigned.
TEST(Update, SignatureThatDoesNotReadBackFailsTheUpdate) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  Install(flup, Image());
  auto capsule = CapsuleOf(Image());
  // Bit 7 of the signature's first byte stays 1: erased 0xFF reads back, "_" (0x5F) does not.
  flup.board().faults().add(vboard::Faults::parse(
      {{"op", "flash.stuck_bits"}, {"address", "0x690028"}, {"params", {{"mask", "0x80"}, {"value", "0x80"}}}}));
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  EXPECT_EQ(flup.update(capsule), STATUS_FLASH_WRITE_FAILED);
  EXPECT_EQ(flup.message(), "Flash write failed: FV_US_MAIN does not read back.");
  EXPECT_NE(Le32At(flup.flash(), 0x690028), 0x4856465Fu);
  EXPECT_EQ(Ports(flup).cmos(0x6E), 0x5A);
}

// A direct-flash caller's partial update of an image without a "SICF" record writes nothing;
// the capsule its update had verified is not left for the restart to install either.
TEST(Update, PartialUpdateThatWritesNothingLeavesNothingPending) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  Install(flup, Image());
  FirmwareSpec next;
  next.revisions["FV_MAIN"] = 2;
  std::erase_if(next.records, [](const auto& r) { return r.tag == 0x46434953; });
  auto capsule = CapsuleOf(Image(next));
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule, FLAG_PARTIAL_UPDATE), STATUS_SUCCESS);
  ASSERT_EQ(flup.update(capsule, FLAG_PARTIAL_UPDATE), STATUS_SUCCESS);
  EXPECT_TRUE(Flash(flup).operations().empty());
  auto* bios = flup.board().find<vboard::SecureFlash>();
  EXPECT_FALSE(bios->has_pending());
  EXPECT_FALSE(bios->install_pending().installed);
}

// While the library writes, the message is the write stage's own.
std::vector<std::string>* g_messages = nullptr;
UpdaterHarness* g_message_harness = nullptr;
void BK_CDECL NoteMessage(HWAX_PROGRESS_RECORD record) {
  if (record.bytes[16] == 0x23) g_messages->push_back(g_message_harness->message());
}

TEST(Update, MessageDuringTheWriteStageIsImageOutdated) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  Install(flup, Image());
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  std::vector<std::string> messages;
  g_messages = &messages;
  g_message_harness = &flup;
  ASSERT_EQ(flup.update(capsule, 0, reinterpret_cast<uintptr_t>(&NoteMessage)), STATUS_SUCCESS);
  g_messages = nullptr;
  ASSERT_FALSE(messages.empty());
  for (const std::string& m : messages) EXPECT_EQ(m, "Image outdated. ");
}

// With FLAG_WRITE_FV_BACKUP the whole region is written under POST 0xE2, in the record
// store's place (after FV_MAIN, before FV_RESERVED), and the record store gets no 0xE1.
TEST(Update, WholeFvBackupIsWrittenUnderItsOwnPostCode) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  Install(flup, Image());
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule, FLAG_WRITE_FV_BACKUP), STATUS_SUCCESS);
  Ports(flup).clear_events();
  ASSERT_EQ(flup.update(capsule, FLAG_WRITE_FV_BACKUP), STATUS_SUCCESS);
  std::vector<uint8_t> posts;
  for (const auto& e : Ports(flup).events())
    if (e.port == 0x80 && (posts.empty() || posts.back() != e.value)) posts.push_back(e.value);
  const std::vector<uint8_t> expected = {0xF0, 0xFE, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF8,
                                         0xE2, 0xF9, 0xFA, 0xFB, 0xFC, 0xFF};
  EXPECT_EQ(posts, expected);
}

// A BIOS-flash caller's update ends after the verification: the library sets no variable.
TEST(Update, BiosFlashCallerSetsNoFtmActiveFlag) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(kBiosFlashCaller);
  ASSERT_EQ(flup.check(capsule, FLAG_SET_FTM_ACTIVE), STATUS_SUCCESS);
  ASSERT_EQ(flup.update(capsule, FLAG_SET_FTM_ACTIVE), STATUS_SUCCESS);
  auto* store = flup.board().find<vboard::VariableStoreApi>();
  ASSERT_NE(store, nullptr);
  EXPECT_FALSE(store->get("FTMActiveFlag", vboard::parse_guid("4034591C-48EA-4CDC-864F-E7CB61CFD0F2")));
}

}  // namespace
}  // namespace updater_test
