// Identity of the installed firmware, the capsule stage, and the two carry-overs ("BSA_"
// block, record store) with their bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "firmware/image_facts.h"
#include "updater_fixtures.h"

namespace updater_test {
namespace {

// Runs the firmware-update library's check and update on chosen pairs of installed firmware and
// capsule, then reads back the status, the message, the SMIs, the capsule buffer and the flash. A
// FirmwareSpec becomes an image, which Install puts on the board or CapsuleOf wraps for the
// library. The caller id is set before check, and an update follows a successful check of the same
// capsule with the same flags. Helpers cut the BSA_ data and the record store out of an image, or
// build the expected merge, so that the tests compare bytes.
constexpr uint32_t kSicf = 0x46434953;

struct IdentityCase {
  // change edits the description of the installed firmware; the capsule is built from the default
  // one, so a mismatch comes from the flash side.
  const char* name;
  void (*change)(FirmwareSpec&);
  uint32_t flags;
  uint32_t status;
};

class Identity : public ::testing::TestWithParam<IdentityCase> {};

// Each case breaks the field it names and every later one, so the status shows the order.
TEST_P(Identity, FirstFailingCheckDecidesAndLeavesTheMessage) {
  UpdaterHarness flup;
  FirmwareSpec spec;
  GetParam().change(spec);
  Install(flup, Image(spec));
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(kDirectFlashCaller);
  // A marker in the library's message buffer: an identity failure returns its status without
  // writing there, so "earlier" must survive.
  std::strcpy(&flup.object<char>("FLUP_message"), "earlier");
  const uint32_t status = flup.check(capsule, GetParam().flags);
  EXPECT_EQ(status, GetParam().status) << std::hex << status;
  if (status != STATUS_SUCCESS) {
    EXPECT_EQ(flup.message(), "earlier");
    EXPECT_TRUE(flup.smis().empty()) << "no request before the identity is settled";
  }
}

// Several cases work as pairs. Byte 11 fails with 2 and passes with 1. An unsigned FV_MAIN stops a
// partial update, but not a full one and not one with FLAG_NO_INTACT_CHECK; an unsigned NVRAM
// stops a partial update too, an unsigned FV_DATA does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, Identity,
    ::testing::Values(
        IdentityCase{"platform_first",
                     [](FirmwareSpec& s) {
                       s.rom_ids[0].platform = "R7315";
                       s.rom_ids[0].model = "QV-OTHER";
                       s.rom_ids[0].customer = "XX";
                       s.rom_ids[0].byte11 = 2;
                     },
                     0, STATUS_PLATFORM_MISMATCH},
        IdentityCase{"model_second",
                     [](FirmwareSpec& s) {
                       s.rom_ids[0].model = "QV-OTHER";
                       s.rom_ids[0].customer = "XX";
                       s.rom_ids[0].byte11 = 2;
                     },
                     0, STATUS_MODEL_MISMATCH},
        IdentityCase{"customer_third",
                     [](FirmwareSpec& s) {
                       s.rom_ids[0].customer = "XX";
                       s.rom_ids[0].byte11 = 2;
                     },
                     0, STATUS_CUSTOMER_MISMATCH},
        IdentityCase{"byte11_fourth", [](FirmwareSpec& s) { s.rom_ids[0].byte11 = 2; }, 0,
                     STATUS_ROM_ID_REJECTED},
        IdentityCase{"byte11_one_passes", [](FirmwareSpec& s) { s.rom_ids[0].byte11 = 1; }, 0,
                     STATUS_SUCCESS},
        IdentityCase{"model_with_longer_tail",
                     [](FirmwareSpec& s) { s.rom_ids[0].model = "QV-N215L-T3-K8X"; }, 0,
                     STATUS_MODEL_MISMATCH},
        IdentityCase{"intact_fifth",
                     [](FirmwareSpec& s) { s.unsigned_regions = {"FV_MAIN"}; },
                     FLAG_PARTIAL_UPDATE, STATUS_FLASH_NOT_INTACT},
        IdentityCase{"intact_skipped_on_request",
                     [](FirmwareSpec& s) { s.unsigned_regions = {"FV_MAIN"}; },
                     FLAG_PARTIAL_UPDATE | FLAG_NO_INTACT_CHECK, STATUS_SUCCESS},
        IdentityCase{"intact_only_for_partial",
                     [](FirmwareSpec& s) { s.unsigned_regions = {"FV_MAIN"}; }, 0,
                     STATUS_SUCCESS},
        IdentityCase{"intact_ignores_other_volumes",
                     [](FirmwareSpec& s) { s.unsigned_regions = {"FV_DATA"}; },
                     FLAG_PARTIAL_UPDATE, STATUS_SUCCESS},
        IdentityCase{"nvram_is_checked",
                     [](FirmwareSpec& s) { s.unsigned_regions = {"NVRAM"}; },
                     FLAG_PARTIAL_UPDATE, STATUS_FLASH_NOT_INTACT},
        IdentityCase{"no_identity_check_passes_another_board",
                     [](FirmwareSpec& s) {
                       // FLAG_NO_IDENTITY_CHECK drops the intact check as well: with
                       // FLAG_PARTIAL_UPDATE the unsigned FV_MAIN would otherwise be refused. A
                       // ROM id must still be found, as the next case shows.
                       s.rom_ids[0].platform = "R7315";
                       s.rom_ids[0].model = "QV-OTHER";
                       s.unsigned_regions = {"FV_MAIN"};
                     },
                     FLAG_NO_IDENTITY_CHECK | FLAG_PARTIAL_UPDATE, STATUS_SUCCESS},
        IdentityCase{"no_rom_id_is_not_found_even_unchecked",
                     [](FirmwareSpec& s) { s.rom_ids.clear(); }, FLAG_NO_IDENTITY_CHECK,
                     STATUS_NOT_FOUND}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Identity, SearchStartsFromTheHigherGuid) {
  for (bool right_one_higher : {true, false}) {
    SCOPED_TRACE(right_one_higher);
    UpdaterHarness flup;
    FirmwareSpec spec;
    firmware::RomIdBlock other = spec.rom_ids[0];
    other.model = "QV-OTHER";
    firmware::RomIdBlock right = spec.rom_ids[0];
    (right_one_higher ? right : other).offset = 0xFFE000;
    (right_one_higher ? other : right).offset = 0xF80000;
    spec.rom_ids = {right, other};
    Install(flup, Image(spec));
    auto capsule = CapsuleOf(Image());
    flup.set_caller_id(kDirectFlashCaller);
    EXPECT_EQ(flup.check(capsule), right_one_higher ? STATUS_SUCCESS : STATUS_MODEL_MISMATCH);
  }
}

// Capsule stage failures and the message each leaves.
struct StageCase {
  const char* name;
  void (*change)(std::vector<uint8_t>&);
  uint32_t status;
  const char* message;
};

class CapsuleStage : public ::testing::TestWithParam<StageCase> {};

TEST_P(CapsuleStage, FailureNamesTheStage) {
  UpdaterHarness flup;
  Install(flup, Image());
  auto capsule = CapsuleOf(Image());
  GetParam().change(capsule);
  flup.set_caller_id(kDirectFlashCaller);
  EXPECT_EQ(flup.check(capsule), GetParam().status);
  EXPECT_EQ(flup.message(), GetParam().message);
  EXPECT_TRUE(Flash(flup).operations().empty());
}

// bare_rom is 16 MiB plus 0x1000 bytes long but has no capsule header. A header size of 0x1C (28)
// would end the header just before the ROM offset in bytes 28 and 29. rom_offset_past_the_capsule
// sets those bytes to 0x1001, so the 16 MiB ROM would end at 0x1001001. changed_after_build flips
// one bit at 0x800000, which leaves the header alone and is caught by the verification.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapsuleStage,
    ::testing::Values(
        StageCase{"bare_rom", [](std::vector<uint8_t>& c) { c = RomOf(c); c.resize(0x1001000); },
                  STATUS_NOT_CAPSULE,
                  "The file format is not correct. Ensure that the filename extension is .CAP."},
        StageCase{"header_size", [](std::vector<uint8_t>& c) { PutLe32At(c, 16, 0x1C); },
                  STATUS_NOT_CAPSULE,
                  "The file format is not correct. Ensure that the filename extension is .CAP."},
        StageCase{"image_size_without_header",
                  [](std::vector<uint8_t>& c) { PutLe32At(c, 24, 0x01000000); },
                  STATUS_CAPSULE_LOAD_FAILED, "Failed to securely load BIOS."},
        StageCase{"rom_offset_past_the_capsule",
                  [](std::vector<uint8_t>& c) { c[28] = 0x01; c[29] = 0x10; },
                  STATUS_CAPSULE_LOAD_FAILED, "Failed to securely load BIOS."},
        StageCase{"changed_after_build", [](std::vector<uint8_t>& c) { c[0x800000] ^= 1; },
                  STATUS_SECURITY_FAILED, "Security verification failed."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CapsuleStage, NullBufferIsNotACapsule) {
  UpdaterHarness flup;
  flup.set_caller_id(kDirectFlashCaller);
  EXPECT_EQ(flup.check_raw(nullptr, 0), STATUS_NOT_CAPSULE);
}

TEST(CapsuleStage, ChannelFailureLeavesTheDriverMessage) {
  UpdaterHarness flup;
  // The first window mapping reads the ROM-id, the second opens the channel.
  flup.board().faults().add(
      vboard::Faults::parse({{"op", "MapPhysToLin"}, {"address", "0xFF000000"}, {"nth", 2}}));
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(kDirectFlashCaller);
  // The identity has passed on the first mapping. Unlike an identity failure, this one does
  // replace the message.
  EXPECT_EQ(flup.check(capsule), STATUS_DRIVER_ERROR);
  EXPECT_EQ(flup.message(), "Driver shell error.");
  EXPECT_TRUE(flup.smis().empty());
}

// --- "BSA_" carry-over -------------------------------------------------------------------

uint32_t BsaOffset(const std::vector<uint8_t>& image) {
  // Searching only inside FV_US_MAIN keeps the same four bytes elsewhere in the image from being
  // taken for the block.
  const auto& us = Region("FV_US_MAIN");
  const int64_t at = FindTag(image, "BSA_", us.offset, us.offset + us.size);
  if (at < 0) throw std::runtime_error("no BSA_ block");
  return uint32_t(at);
}

// The block is a 4-byte tag, a little-endian length at +4 and the data from +8. The length counts
// the data alone, so 64 bytes end at +72. It is used as it stands, so the image must really hold
// that many bytes.
std::vector<uint8_t> BsaData(const std::vector<uint8_t>& image) {
  const uint32_t at = BsaOffset(image);
  const uint32_t length = Le32At(image, at + 4);
  return {image.begin() + at + 8, image.begin() + at + 8 + length};
}

struct BsaCase {
  const char* name;
  size_t image_length;
  bool carried;
};

class BsaCarryOver : public ::testing::TestWithParam<BsaCase> {};

TEST_P(BsaCarryOver, KeepsTheInstalledDataOnlyForEqualLengths) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  FirmwareSpec installed;
  // 0x11 marks installed bytes and 0x22 new ones, so the flash tells which side won.
  installed.bsa_data = std::vector<uint8_t>(64, 0x11);
  Install(flup, Image(installed));
  FirmwareSpec next;
  next.bsa_data = std::vector<uint8_t>(GetParam().image_length, 0x22);
  auto capsule = CapsuleOf(Image(next));
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  EXPECT_EQ(BsaData(RomOf(capsule)), *next.bsa_data) << "a check carries nothing over";
  ASSERT_EQ(flup.update(capsule), STATUS_SUCCESS);
  EXPECT_EQ(BsaData(flup.flash()), GetParam().carried ? *installed.bsa_data : *next.bsa_data);
}

INSTANTIATE_TEST_SUITE_P(Lengths, BsaCarryOver,
                         ::testing::Values(BsaCase{"equal", 64, true},
                                           BsaCase{"longer", 96, false},
                                           BsaCase{"shorter", 32, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BsaCarryOver, NotWithFvUsMainFlag) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  FirmwareSpec installed;
  installed.bsa_data = std::vector<uint8_t>(64, 0x11);
  Install(flup, Image(installed));
  FirmwareSpec next;
  next.bsa_data = std::vector<uint8_t>(64, 0x22);
  auto capsule = CapsuleOf(Image(next));
  flup.set_caller_id(kDirectFlashCaller);
  // The lengths are equal, so without the flag the installed data would be kept, as in the "equal"
  // case.
  ASSERT_EQ(flup.check(capsule, FLAG_WRITE_FV_US_MAIN), STATUS_SUCCESS);
  ASSERT_EQ(flup.update(capsule, FLAG_WRITE_FV_US_MAIN), STATUS_SUCCESS);
  EXPECT_EQ(BsaData(flup.flash()), *next.bsa_data);
}

// Both blocks claim the same length, 1 MiB, far past FV_US_MAIN's 256 KiB: nothing is carried,
// so FV_US_MAIN and FV_MAIN after it are written exactly as the image has them.
TEST(BsaCarryOver, LengthRunningPastTheRegionCarriesNothing) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  auto installed = Image();
  PutLe32At(installed, BsaOffset(installed) + 4, 0x100000);
  Install(flup, installed);
  FirmwareSpec next;
  next.revisions["FV_MAIN"] = 2;
  auto rom = Image(next);
  // Both sides now claim 0x100000, so the equal-length rule alone would allow the copy; the region
  // bound has to refuse it.
  PutLe32At(rom, BsaOffset(rom) + 4, 0x100000);
  auto capsule = CapsuleOf(rom);
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  ASSERT_EQ(flup.update(capsule), STATUS_SUCCESS);
  const auto flash = flup.flash();
  // A 1 MiB copy starting in FV_US_MAIN would show up in this range as installed bytes inside
  // FV_MAIN, whose revision differs between the two images.
  EXPECT_TRUE(std::equal(flash.begin() + 0x690000, flash.begin() + 0xCC0000, rom.begin() + 0x690000));
}

// --- record-store merge ------------------------------------------------------------------

using firmware::Record;

// The record store is the 16 KiB at 0x564000. The offsets count from the start of the ROM, so a
// capsule has to go through RomOf first.
std::vector<uint8_t> Store(const std::vector<uint8_t>& image) {
  return {image.begin() + 0x564000, image.begin() + 0x568000};
}

// The block the merge must produce: the installed header, the installed records but "SICF"
// and the image's "SICF" record, each copied whole (padding included), then 0xFF.
std::vector<uint8_t> ExpectedStore(const std::vector<uint8_t>& installed,
                                   const std::vector<uint8_t>& image) {
  std::vector<uint8_t> store(installed.begin() + 0x564000, installed.begin() + 0x564008);
  auto append = [&](const std::vector<uint8_t>& from, bool sicf) {
    for (const auto& r : firmware::WalkRecordStore(from.data(), from.size()).records)
      if ((r.tag == kSicf) == sicf)
        store.insert(store.end(), from.begin() + r.offset, from.begin() + r.offset + r.span());
  };
  append(installed, false);
  append(image, true);
  store.resize(0x4000, 0xFF);
  return store;
}

TEST(RecordStore, MergeKeepsInstalledRecordsAndTakesTheNewSicf) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  FirmwareSpec installed;
  // The old SICF stands between two other records, so the merge has to close the gap: the result
  // holds 0x4D554E53, 0x4143414D and then the image's SICF with its three 0xBB bytes. The image's
  // own header and its 0x5745454E record must not appear.
  installed.records = {{0x4D554E53, {1, 2, 3, 4, 5}}, {kSicf, {0xAA, 0xAA}}, {0x4143414D, {6, 7, 8, 9, 10, 11}}};
  Install(flup, Image(installed));
  FirmwareSpec next;
  next.record_store_header = std::vector<uint8_t>(8, 0x33);
  next.records = {{0x5745454E, {0x77}}, {kSicf, {0xBB, 0xBB, 0xBB}}};
  auto capsule = CapsuleOf(Image(next));
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  const auto expected = ExpectedStore(Image(installed), Image(next));
  EXPECT_EQ(Store(RomOf(capsule)), expected) << "the check merges the caller's buffer";
  // The update merges the merged buffer again: the same block.
  ASSERT_EQ(flup.update(capsule), STATUS_SUCCESS);
  EXPECT_EQ(Store(RomOf(capsule)), expected);
  EXPECT_EQ(Store(flup.flash()), expected);
}

struct NoMergeCase {
  const char* name;
  std::vector<Record> installed;
  std::vector<Record> image;
  // Runs on the finished image, where a size field can be made inconsistent; null when the case
  // needs no damage.
  void (*damage_installed)(std::vector<uint8_t>&);
};

class RecordStoreNoMerge : public ::testing::TestWithParam<NoMergeCase> {};

// Nothing is merged and the record store is not written: no POST 0xE1, no flash operation
// inside it, the caller's buffer unchanged.
TEST_P(RecordStoreNoMerge, LeavesTheStoreOutOfTheUpdate) {
  UpdaterHarness flup;
  FirmwareSpec installed;
  installed.records = GetParam().installed;
  auto installed_image = Image(installed);
  if (GetParam().damage_installed) GetParam().damage_installed(installed_image);
  Install(flup, installed_image);
  FirmwareSpec next;
  next.records = GetParam().image;
  auto capsule = CapsuleOf(Image(next));
  const auto before = Store(RomOf(capsule));
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  EXPECT_EQ(Store(RomOf(capsule)), before);
  // Forgets the check's port writes, so the count of 0xE1 at the end covers the update alone. That
  // count reads the port device's own events, which is why the trace can be off.
  Ports(flup).clear_events();
  flup.trace_enabled(false);
  ASSERT_EQ(flup.update(capsule), STATUS_SUCCESS);
  EXPECT_EQ(Store(RomOf(capsule)), before);
  // Install leaves no entries in this list (CapsuleStage relies on that), so it shows what check
  // and update did.
  for (const auto& op : Flash(flup).operations())
    EXPECT_FALSE(op.offset >= 0x564000 && op.offset < 0x568000) << std::hex << op.offset;
  const auto posts = Ports(flup).writes_to(0x80);
  EXPECT_EQ(std::count(posts.begin(), posts.end(), 0xE1), 0);
}

// 0x3F00 plus 0x200 is 0x4100, over the block's 0x4000 even before headers are counted. In the
// last case the size field sits at +12, after the 8-byte block header and the 4-byte tag, and
// 0x10000 is four times the whole block.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordStoreNoMerge,
    ::testing::Values(
        NoMergeCase{"image_without_sicf", {{kSicf, {1}}}, {{0x4D554E53, {1}}}, nullptr},
        // 0x3F00 installed bytes and a 0x200-byte new SICF record do not fit in 16 KiB.
        NoMergeCase{"records_would_not_fit",
                    {{0x4D554E53, std::vector<uint8_t>(0x3F00, 5)}},
                    {{kSicf, std::vector<uint8_t>(0x200, 6)}},
                    nullptr},
        // The installed record's size runs past the block.
        NoMergeCase{"installed_size_past_the_block",
                    {{0x4D554E53, {1, 2, 3, 4}}},
                    {{kSicf, {7}}},
                    [](std::vector<uint8_t>& image) { PutLe32At(image, 0x564000 + 8 + 4, 0x10000); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordStore, ImageSicfRunningPastTheBlockIsNotMerged) {
  UpdaterHarness flup;
  Install(flup, Image());
  FirmwareSpec next;
  next.records = {{kSicf, {1, 2, 3, 4}}};
  auto rom = Image(next);
  // The size is close to 2^32: added to an offset of 0x10 it wraps to 0 in 32 bits, so a bound
  // check on such a sum would let it through.
  PutLe32At(rom, 0x564000 + 8 + 4, 0xFFFFFFF0);
  auto capsule = CapsuleOf(rom);
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  EXPECT_EQ(Store(RomOf(capsule)), Store(rom));
  // Four fewer than the 2773 in the updater_harness.h example, which matches a 16 KiB store at 4
  // KiB a block.
  EXPECT_EQ(flup.block_count(), 2769u) << "no record-store blocks counted";
}

}  // namespace
}  // namespace updater_test
