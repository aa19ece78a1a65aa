// The SMI flash interface as the BIOS sees it: published or allocated buffers, the register
// words, capsule chunks, what check-only mode sends, and the once-per-load availability query.
#include <gtest/gtest.h>

#include <algorithm>

#include "updater_fixtures.h"

namespace updater_test {
namespace {

// The mailbox sits at 0x7A000000 in the DSDT and in the board's flash service alike; kNoMailbox
// removes it from both, so the two sides cannot disagree about where the buffers are.
const nlohmann::json kMailboxNames = DsdtNames(true, false);
const nlohmann::json kNoMailbox = DsdtNames(false, false);

// Sizes come back in trace order, so an index into this list also fits any other list built from
// the same AllocatePhysMemory events.
std::vector<uint32_t> AllocationSizes(UpdaterHarness& h) {
  std::vector<uint32_t> sizes;
  for (const auto& e : h.board().trace().of("AllocatePhysMemory")) sizes.push_back(uint32_t(Arg(e, "size")));
  return sizes;
}

uint32_t Read32(UpdaterHarness& h, uint64_t address) {
  uint8_t b[4] = {};
  EXPECT_TRUE(h.board().memory().read(address, b, 4)) << std::hex << address;
  // The top byte is widened before its shift, because a promoted int shifted by 24 could run into
  // the sign bit.
  return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
}

// A check by a direct-flash caller with ClearNV: every kind of request but enable, erase,
// write and disable.
std::vector<testsupport::SmiCall> CheckRequests(UpdaterHarness& flup) {
  auto capsule = CapsuleOf(Image());
  // The caller id has to be set before the check: a BIOS-flash caller's check sends no 0x1F, and
  // the tests below need that request in the list.
  flup.set_caller_id(kDirectFlashCaller);
  EXPECT_EQ(flup.check(capsule, FLAG_CLEAR_NVRAM), STATUS_SUCCESS) << flup.message();
  return flup.smis();
}

TEST(SmiFlash, PublishedBuffersAreNamedByTheirMailboxAddresses) {
  UpdaterHarness flup(kMailboxNames);
  const auto smis = CheckRequests(flup);
  // None of the six request buffers is 4096 or 0x4000 bytes long (512, 256, 0x10000, 256, 0x20000,
  // 17), so allocating one of them despite the mailbox fails here.
  for (uint32_t size : AllocationSizes(flup))  // the FADT copy and the merge's scratch block
    EXPECT_TRUE(size == 4096 || size == 0x4000) << size;
  const uint64_t mailbox = 0x7A000000;
  for (const auto& smi : smis) {
    // The offset of the mailbox word that holds the request buffer's 32-bit address. For 0x1D the
    // word at 0x7A000014 is read, and its value must be what the SMI carried in word 1.
    uint32_t field = 0;
    switch (smi.command) {
      case 0x1E: field = 16; break;
      case 0x1D: field = 20; break;
      case 0x1F: field = 28; break;
      default: field = 12; break;
    }
    SCOPED_TRACE(smi.command);
    EXPECT_EQ(smi.r[1], Read32(flup, mailbox + field));
    EXPECT_EQ(smi.r[0], 0u);
    // Word 2 takes the upper half of the buffer address, which is zero for a buffer below 4 GiB;
    // the remaining words are unused and must be zero too.
    for (int i = 2; i < 7; ++i) EXPECT_EQ(smi.r[i], 0u) << "word " << i;
  }
}

TEST(SmiFlash, WithoutTheMailboxAllSixBuffersAreAllocated) {
  UpdaterHarness flup(kNoMailbox);
  const auto smis = CheckRequests(flup);
  // The FADT copy of the failed lookup, the six request buffers in their order, the merge's
  // scratch block.
  const auto sizes = AllocationSizes(flup);
  const std::vector<uint32_t> request_sizes = {512, 256, 0x10000, 256, 0x20000, 17};
  // The six sizes must form one unbroken run. Searching for the run, not counting from the start,
  // keeps the test independent of how many allocations come before it.
  const auto first = std::search(sizes.begin(), sizes.end(), request_sizes.begin(), request_sizes.end());
  ASSERT_NE(first, sizes.end()) << "the six buffers are allocated in order";
  std::vector<uint64_t> addresses;
  // The trace may hold an address as text or as a number; base 0 lets stoull accept the 0x prefix.
  for (const auto& e : flup.board().trace().of("AllocatePhysMemory"))
    addresses.push_back(e.result.is_string() ? std::stoull(e.result.get<std::string>(), nullptr, 0)
                                             : e.result.get<uint64_t>());
  // Both lists come from the same events, so the position found among the sizes selects the
  // matching addresses. The assertion above keeps this from running past the end.
  const auto at = first - sizes.begin();
  const std::vector<uint64_t> six(addresses.begin() + at, addresses.begin() + at + 6);
  for (const auto& smi : smis) {
    SCOPED_TRACE(smi.command);
    // The indexes follow request_sizes: 0x1E uses the 512-byte buffer, 0x1D the first 256-byte
    // one, 0x1F the second, and the other commands the 17-byte one. The 0x10000 and 0x20000
    // buffers are not passed in word 1.
    switch (smi.command) {
      case 0x1E: EXPECT_EQ(smi.r[1], six[0]); break;
      case 0x1D: EXPECT_EQ(smi.r[1], six[1]); break;
      case 0x1F: EXPECT_EQ(smi.r[1], six[3]); break;
      default: EXPECT_EQ(smi.r[1], six[5]); break;
    }
  }
  EXPECT_EQ(flup.board().memory().live_allocations(), 4u) << "the secure-flash buffers stay";
}

TEST(SmiFlash, CapsuleTravelsIn257Chunks) {
  UpdaterHarness flup(kMailboxNames);
  const auto smis = CheckRequests(flup);
  // The capsule is 0x1001000 bytes: 256 chunks of 0x10000 and a last one of 0x1000, which makes
  // 257.
  EXPECT_EQ(std::count_if(smis.begin(), smis.end(), [](const auto& s) { return s.command == 0x1D; }), 257);
  // The load block as the last chunk left it: offset 0x1000000, 0x1000 bytes, status 0.
  const uint64_t block = Read32(flup, 0x7A000000 + 20);
  // The last chunk has index 256, and 256 * 0x10000 = 0x1000000. Word 0 of the block is the data
  // buffer's address, which the mailbox publishes at offset 24.
  EXPECT_EQ(Read32(flup, block + 8), 0x1000000u);
  EXPECT_EQ(Read32(flup, block + 12), 0x1000u);
  EXPECT_EQ(Read32(flup, block + 0), Read32(flup, 0x7A000000 + 24));
  EXPECT_EQ(Read32(flup, block + 4), 0u);
}

// A check with the clear-NVRAM flag sends no ClearNV either: it would reset the BIOS settings
// at the next restart although no update may follow.
TEST(SmiFlash, CheckOnlySendsNoFlashRequestNotEvenClearNvAndClearsCmos78) {
  UpdaterHarness flup;
  Ports(flup).clear_events();
  const auto smis = CheckRequests(flup);
  std::vector<uint8_t> commands;
  for (const auto& s : smis) commands.push_back(s.command);
  commands.erase(std::unique(commands.begin(), commands.end()), commands.end());
  EXPECT_EQ(commands, (std::vector<uint8_t>{0x1E, 0x1D, 0x1F}));
  auto* service = flup.board().find<vboard::FlashService>();
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(service->clear_nv_pending());
  EXPECT_EQ(Ports(flup).cmos_writes(0x78), std::vector<uint8_t>{0});
  EXPECT_EQ(Ports(flup).cmos_writes(0x6E), (std::vector<uint8_t>{0x5A, 0}));

  // A type-1 pre-check after it follows the stored check-only flag word: only the read.
  flup.clear_trace();
  uint32_t result = 0;
  ASSERT_EQ(flup.pre_check(1, &result), STATUS_SUCCESS);
  EXPECT_EQ(flup.smi_commands(), std::vector<uint8_t>{0x21});
}

TEST(SmiFlash, BiosFlashCallerCheckSendsNoVerification) {
  UpdaterHarness flup;
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(kBiosFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  const auto commands = flup.smi_commands();
  // The verification request is 0x1F. Leaving it out does not change the counting pass: 2773 is
  // also the count for a direct-flash caller without flags.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x1F), 0);
  EXPECT_EQ(flup.block_count(), 2773u);
}

// Returns the first byte of the buffer named by the first 0x1F request. The buffer is read after
// the call has ended, so it shows what was left there. With no such request the result is 0, which
// matches no case in the table.
uint8_t VerifyOperation(UpdaterHarness& h) {
  for (const auto& s : h.smis())
    if (s.command == 0x1F) {
      uint8_t op = 0;
      h.board().memory().read(s.r[1], &op, 1);
      return op;
    }
  return 0;
}

struct MethodCase {
  const char* name;
  uint32_t caller;
  uint32_t flags;
  // Expected first byte of the 0x1F request.
  uint8_t operation;
  // True when the library itself erases and programs the flash; false when the flash must show no
  // operation at all.
  bool library_writes;
};

class UpdateMethod : public ::testing::TestWithParam<MethodCase> {};

TEST_P(UpdateMethod, CallerClassDecidesWhoWritesTheFlash) {
  UpdaterHarness flup;
  flup.trace_enabled(true);
  Install(flup, Image());
  FirmwareSpec next;
  next.revisions["FV_US_MR_ROM"] = 2;
  auto capsule = CapsuleOf(Image(next));
  flup.set_caller_id(GetParam().caller == 0 ? kDirectFlashCaller : GetParam().caller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  flup.set_caller_id(GetParam().caller);
  flup.clear_trace();
  ASSERT_EQ(flup.update(capsule, GetParam().flags), STATUS_SUCCESS) << flup.message();
  EXPECT_EQ(VerifyOperation(flup), GetParam().operation);
  EXPECT_EQ(Flash(flup).operations().empty(), !GetParam().library_writes);
  if (!GetParam().library_writes) {
    EXPECT_EQ(flup.message(), "Image validation sucessfully completed. ") << "the message matches the success";
    const auto commands = flup.smi_commands();
    EXPECT_EQ(commands, (std::vector<uint8_t>{0x1F})) << "no load in a real update";
  } else {
    EXPECT_EQ(flup.message(), "BIOS update successfully completed. ");
  }
}

// Operation and writer are independent: 0x0300 asks for operation 4 without the library writing,
// while 0x0200 with the direct-flash flag asks for 4 and the library does write.
INSTANTIATE_TEST_SUITE_P(
    Callers, UpdateMethod,
    ::testing::Values(MethodCase{"direct", kDirectFlashCaller, 0, 2, true},
                      MethodCase{"direct_flag", kDirectFlashCaller, FLAG_DIRECT_FLASH, 4, true},
                      MethodCase{"bios_0200", kBiosFlashCaller, 0, 2, false},
                      MethodCase{"bios_0101", 0x0101, 0, 2, false},
                      MethodCase{"bios_0300_asks_operation_4", kOperation4Caller, 0, 4, false},
                      MethodCase{"bios_with_direct_flag", kBiosFlashCaller, FLAG_DIRECT_FLASH, 4, true},
                      // Caller id 0 ignores its flags: check-only and direct-flash are dropped.
                      MethodCase{"caller_0_flag_word_0", 0, FLAG_CHECK_ONLY | FLAG_DIRECT_FLASH, 2,
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmiFlash, AvailabilityIsAskedOncePerLoad) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present);
    UpdaterHarness flup(nlohmann::json{{"secure_flash", {{"present", present}}}});
    auto capsule = CapsuleOf(Image());
    flup.set_caller_id(kDirectFlashCaller);
    const uint32_t expected = present ? STATUS_SUCCESS : STATUS_SECURITY_FAILED;
    EXPECT_EQ(flup.check(capsule), expected);
    EXPECT_EQ(flup.check(capsule), expected);
    if (!present) { EXPECT_EQ(flup.message(), "Image integrity check failed."); }
    auto count = [&] {
      const auto c = flup.smi_commands();
      return std::count(c.begin(), c.end(), 0x1E);
    };
    EXPECT_EQ(count(), 1);
    flup.reload();
    flup.set_caller_id(kDirectFlashCaller);
    EXPECT_EQ(flup.check(capsule), expected);
    EXPECT_EQ(count(), 2) << "a fresh load asks again";
  }
}

TEST(SmiFlash, BareRomFailsOnTheServiceFirstWhenItIsMissing) {
  UpdaterHarness flup(nlohmann::json{{"secure_flash", {{"present", false}}}});
  auto rom = Image();
  // Zero bytes pad the ROM to a capsule's length, 0x1000000 + 0x1000, so its length alone does not
  // give it away.
  rom.resize(0x1001000);
  flup.set_caller_id(kDirectFlashCaller);
  EXPECT_EQ(flup.check(rom), STATUS_SECURITY_FAILED);
}

}  // namespace
}  // namespace updater_test

namespace updater_test {
namespace {

// The record store is written with the mark 0x80000000 in the parameter block, every other
// write with 0.
TEST(SmiFlash, OnlyTheRecordStoreWritesCarryTheMark) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  Install(flup, Image());
  FirmwareSpec next;
  next.revisions["FV_DATA"] = 2;
  auto capsule = CapsuleOf(Image(next));
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  auto* service = flup.board().find<vboard::FlashService>();
  service->clear_requests();
  ASSERT_EQ(flup.update(capsule), STATUS_SUCCESS);
  uint32_t marked = 0, unmarked = 0;
  for (const auto& r : service->requests()) {
    if (r.command != 0x23) continue;
    const bool in_store = r.offset >= 0x564000 && r.offset < 0x568000;
    EXPECT_EQ(r.mark, in_store ? 0x80000000u : 0u) << std::hex << r.offset;
    (in_store ? marked : unmarked)++;
  }
  EXPECT_GT(marked, 0u);
  EXPECT_GT(unmarked, 0u);
}

// What the tool's callback receives before each write: offset, count, the bitwise NOT of the
// sum of the data's 32-bit words, and the command.
std::vector<HWAX_PROGRESS_RECORD>* g_records = nullptr;
void BK_CDECL Keep(HWAX_PROGRESS_RECORD record) { g_records->push_back(record); }

TEST(SmiFlash, CommandRecordCarriesTheWrittenDatasChecksum) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  Install(flup, Image());
  FirmwareSpec next;
  next.revisions["FV_US_MR_ROM"] = 2;
  auto capsule = CapsuleOf(Image(next));
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  std::vector<HWAX_PROGRESS_RECORD> records;
  g_records = &records;
  ASSERT_EQ(flup.update(capsule, 0, reinterpret_cast<uintptr_t>(&Keep)), STATUS_SUCCESS);
  g_records = nullptr;
  const auto flash = flup.flash();  // every block written reads back as written
  uint32_t writes = 0;
  for (const auto& r : records) {
    if (r.bytes[16] != 0x23) continue;
    ++writes;
    const uint32_t offset = Le32At(r.bytes, 4), count = Le32At(r.bytes, 8);
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 4 <= count; i += 4) sum += Le32At(flash, offset + i);
    // FV_US_MAIN's first block went out with its signature blank; the commit put "_FVH" there.
    if (offset == 0x690000) sum += 0xFFFFFFFFu - 0x4856465Fu;
    EXPECT_EQ(Le32At(r.bytes, 12), ~sum) << std::hex << offset;
  }
  EXPECT_GT(writes, 16u);
}

struct CheckVerifyCase {
  const char* name;
  uint32_t caller;
  uint32_t flags;
  uint8_t operation;  // 0: no verification request
};

class CheckVerification : public ::testing::TestWithParam<CheckVerifyCase> {};

TEST_P(CheckVerification, FollowsTheFlagAndTheCallerClass) {
  UpdaterHarness flup;
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(GetParam().caller);
  ASSERT_EQ(flup.check(capsule, GetParam().flags), STATUS_SUCCESS) << flup.message();
  EXPECT_EQ(VerifyOperation(flup), GetParam().operation);
  EXPECT_TRUE(Flash(flup).operations().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckVerification,
    ::testing::Values(CheckVerifyCase{"direct_flash_flag_asks_operation_4", kBiosFlashCaller, FLAG_DIRECT_FLASH, 4},
                      CheckVerifyCase{"flag_wins_for_a_direct_flash_caller", kDirectFlashCaller, FLAG_DIRECT_FLASH, 4},
                      CheckVerifyCase{"direct_flash_caller_asks_operation_2", kDirectFlashCaller, 0, 2},
                      CheckVerifyCase{"operation_4_caller_is_not_verified_in_its_check", kOperation4Caller, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A chunk the BIOS refuses ends the load: the check answers the load failure, sends no
// verification, and the update that follows is refused (no capsule was checked).
TEST(SmiFlash, RefusedChunkFailsTheLoad) {
  UpdaterHarness flup;
  flup.board().faults().add(vboard::Faults::parse({{"op", "secure_flash.load"}, {"address", "0x20000"}}));
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(kDirectFlashCaller);
  EXPECT_EQ(flup.check(capsule), STATUS_CAPSULE_LOAD_FAILED);
  EXPECT_EQ(flup.message(), "Failed to securely load BIOS.");
  const auto commands = flup.smi_commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x1D), 3) << "chunks 0, 0x10000 and the refused one";
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x1F), 0);
  EXPECT_EQ(flup.update(capsule), STATUS_SECURITY_FAILED);
  EXPECT_TRUE(Flash(flup).operations().empty());
}

// Only a real update sends ClearNV; the check before it counts the NVRAM blocks and sends
// nothing.
TEST(SmiFlash, TheUpdateSendsClearNv) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  Install(flup, Image());
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(kDirectFlashCaller);
  const uint32_t flags = FLAG_PARTIAL_UPDATE | FLAG_CLEAR_NVRAM;
  ASSERT_EQ(flup.check(capsule, flags), STATUS_SUCCESS);
  EXPECT_EQ(flup.block_count(), 4u + 96u);
  auto* service = flup.board().find<vboard::FlashService>();
  EXPECT_FALSE(service->clear_nv_pending());
  ASSERT_EQ(flup.update(capsule, flags), STATUS_SUCCESS);
  EXPECT_TRUE(service->clear_nv_pending());
}

}  // namespace
}  // namespace updater_test
