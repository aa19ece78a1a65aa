// flashtool check and update on the built-in board: the block count of an unchanged image,
// an update of a changed region (what the flash then holds, which sectors were erased and
// programmed, the progress bar), a capsule changed after its build, the BIOS-flash path and
// the question on a terminal.
#include <algorithm>
#include <set>

#include "flashtool_fixture.h"
#include "platform/hwax/hwax_control.h"
#include "platform/vboard/devices/board_restart.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/devices/secure_flash.h"
#include "firmware/firmware_image.h"
#include "firmware/flash_layout.h"
#include "firmware/image_facts.h"

namespace flashtool_test {
namespace {

namespace fw = firmware;

constexpr uint32_t kSector = fw::kSectorSize;

TEST_F(FlashtoolTest, CheckOfTheInstalledImageCountsTheBlocksOfAFullUpdate) {
  fs::path capsule = InstalledCapsule();
  ToolRun r = Flashtool({"--json", "check", capsule.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  nlohmann::json j = r.json();
  EXPECT_EQ(j["command"], "check");
  EXPECT_EQ(j["status"], 0);
  EXPECT_EQ(j["status_name"], "STATUS_SUCCESS");
  EXPECT_EQ(j["message"], "Image validation sucessfully completed. ");
  EXPECT_EQ(j["block_count"], 2773);
  EXPECT_EQ(j["caller_id"], 0x100);
  EXPECT_EQ(j["caller_id_hex"], "0x00000100");
  EXPECT_EQ(j["written_by"], "library");
  EXPECT_TRUE(Flash().operations().empty()) << "a check writes nothing";
  EXPECT_EQ(vboard::Current().trace().size(), 0u) << "the trace stays off without --trace";
}

// The installed firmware and a new one that differs in FV_MAIN, and also in what the update
// keeps: the ME region, the BSA_ data and the records other than SICF.
struct TwoImages {
  fw::FirmwareSpec installed_spec, new_spec;
  std::vector<uint8_t> installed, fresh, expected;
};

TwoImages ChangedFvMain() {
  TwoImages t;
  t.new_spec.revisions["FV_MAIN"] = 2;
  t.new_spec.me_version = fw::MeVersion{17, 0, 5, 1000};
  t.new_spec.bsa_data = std::vector<uint8_t>(fw::FirmwareSpec::DefaultBsaData().size(), 0x5B);
  t.new_spec.records = {{fw::TagOf("SNUM"), {'N', 'E', 'W'}}, {fw::kSicfTag, {2, 0, 0, 0, 0x35}}};
  t.installed = fw::BuildFirmwareImage(t.installed_spec);
  t.fresh = fw::BuildFirmwareImage(t.new_spec);
  // Expected: the new image, with the installed ME region and BSA_ data, and the installed
  // records with the new SICF one last.
  fw::FirmwareSpec merged = t.new_spec;
  merged.records = fw::FirmwareSpec::DefaultRecords();
  merged.records.pop_back();  // the installed SICF
  merged.records.push_back(t.new_spec.records.back());
  t.expected = fw::BuildFirmwareImage(merged);
  std::copy_n(t.installed.begin(), 0x500000, t.expected.begin());
  auto bsa = fw::FindBsa(t.installed.data(), t.installed.size());
  std::copy_n(t.installed.begin() + bsa->offset, 8 + bsa->length, t.expected.begin() + bsa->offset);
  return t;
}

std::set<uint32_t> Sectors(const std::vector<vboard::SpiFlash::Operation>& ops, vboard::SpiFlash::Operation::Kind kind) {
  std::set<uint32_t> sectors;
  for (const auto& op : ops)
    if (op.kind == kind)
      for (uint32_t at = op.offset & ~(kSector - 1); at < op.offset + op.length; at += kSector) sectors.insert(at);
  return sectors;
}

TEST_F(FlashtoolTest, UpdateOfAChangedRegionLeavesTheNewImageAndTheKeptAreas) {
  TwoImages t = ChangedFvMain();
  WriteBytes(File("new.rom"), t.fresh);
  ASSERT_EQ(Flashtool({"capsule", "build", File("new.rom").string(), File("new.cap").string()}).code, 0);

  const std::vector<uint8_t> capsule_file = ReadBytes(File("new.cap"));
  ToolRun r = Flashtool({"--json", "update", "--yes", File("new.cap").string()}, {.err_terminal = true});
  ASSERT_EQ(r.code, 0) << r.err;
  // The library merges the installed records into the capsule in place: in the tool's own
  // copy of the file's pages, never in the file.
  EXPECT_EQ(ReadBytes(File("new.cap")), capsule_file);
  // The report's figures are what the tool saw in the progress records: they match what
  // the chip counted.
  nlohmann::json j = r.json();
  EXPECT_EQ(j["erased_blocks"], Flash().counters().erases);
  EXPECT_EQ(j["programs"], Flash().counters().programs);
  EXPECT_EQ(j["bytes_written"], Flash().counters().bytes_programmed);
  EXPECT_EQ(j["accounted_blocks"], 2773);
  EXPECT_EQ(j["regions_touched"], nlohmann::json({"NVRAM", "NVRAM_BACKUP", "FV_BACKUP", "FV_US_MAIN", "FV_MAIN"}));
  EXPECT_EQ(j["verify"]["result"], "passed");
  EXPECT_EQ(j["restart"], nlohmann::json({{"pending_capsule", false}, {"clear_nvram", false}}));
  // The progress bar: redrawn in place, ending with every block done.
  EXPECT_NE(r.err.find("\r["), std::string::npos);
  EXPECT_NE(r.err.find("2773/2773 blocks"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.back(), '\n');

  const std::vector<uint8_t> flash = SavedFlash();
  ASSERT_EQ(flash.size(), fw::kFlashSize);
  for (const fw::FlashRegion& region : fw::kRegions)
    EXPECT_TRUE(std::equal(flash.begin() + region.offset, flash.begin() + region.offset + region.size,
                           t.expected.begin() + region.offset))
        << region.name;

  // Erased and programmed: every sector whose contents change, and besides those only what
  // the procedure always touches: NVRAM and NVRAM_BACKUP (erased whole, then written), the
  // last sector of each range written, the first sector of FV_US_MAIN (its signature is held
  // back and committed last) and the record store.
  const auto& ops = Flash().operations();
  std::set<uint32_t> changed, allowed;
  for (uint32_t at = 0; at < fw::kFlashSize; at += kSector)
    if (!std::equal(t.installed.begin() + at, t.installed.begin() + at + kSector, t.expected.begin() + at))
      changed.insert(at);
  allowed = changed;
  for (const char* name : {"NVRAM", "NVRAM_BACKUP"}) {
    const auto* region = fw::FindRegion(name);
    for (uint32_t at = region->offset; at < region->offset + region->size; at += kSector) allowed.insert(at);
  }
  for (const char* name : {"FV_US_MAIN", "FV_BB", "FV_FSP_S", "FV_FSP_M", "FV_FSP_T", "FV_BB_AFTER_MEMORY_WRAPPER",
                           "FV_DATA", "FV_US_MR_ROM", "FV_MAIN"}) {
    const auto* region = fw::FindRegion(name);
    allowed.insert(region->offset + region->size - kSector);
  }
  allowed.insert(fw::FindRegion("FV_US_MAIN")->offset);
  for (uint32_t at = fw::kRecordStoreOffset; at < fw::kRecordStoreOffset + fw::kRecordStoreSize; at += kSector)
    allowed.insert(at);
  std::set<uint32_t> erased = Sectors(ops, vboard::SpiFlash::Operation::kErase);
  std::set<uint32_t> programmed = Sectors(ops, vboard::SpiFlash::Operation::kProgram);
  for (uint32_t at : erased) EXPECT_TRUE(allowed.count(at)) << "erased " << std::hex << at;
  for (uint32_t at : programmed) EXPECT_TRUE(allowed.count(at)) << "programmed " << std::hex << at;
  for (uint32_t at : changed) {
    if (at < 0x500000) continue;  // ME: kept, never written
    EXPECT_TRUE(erased.count(at) && programmed.count(at)) << "not rewritten " << std::hex << at;
  }
  EXPECT_FALSE(changed.empty());
  for (const auto& op : ops) EXPECT_GE(op.offset, 0x500000u) << "nothing below the BIOS part";
}

TEST_F(FlashtoolTest, ACapsuleChangedAfterItsBuildIsRefusedAndTheFlashIsUntouched) {
  fs::path capsule = InstalledCapsule();
  auto bytes = ReadBytes(capsule);
  bytes[0x1000 + 0x6D4321] ^= 0x20;  // one byte of FV_MAIN in the ROM image
  WriteBytes(capsule, bytes);
  const auto before = SavedFlash();

  ToolRun r = Flashtool({"update", "--yes", capsule.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("0x80001002 STATUS_SECURITY_FAILED: \"Security verification failed.\""), std::string::npos)
      << r.err;
  EXPECT_TRUE(Flash().operations().empty());
  EXPECT_EQ(SavedFlash(), before);

  r = Flashtool({"--json", "check", capsule.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.json()["status"], 0x80001002u);
  EXPECT_EQ(r.json()["message"], "Security verification failed.");
}

TEST_F(FlashtoolTest, ABiosFlashCallerLeavesTheCapsuleToTheBiosForTheNextRestart) {
  TwoImages t = ChangedFvMain();
  WriteBytes(File("new.rom"), t.fresh);
  ASSERT_EQ(Flashtool({"capsule", "build", File("new.rom").string(), File("new.cap").string()}).code, 0);
  const auto before = SavedFlash();

  ToolRun check = Flashtool({"--caller-id", "0x0200", "check", File("new.cap").string()});
  ASSERT_EQ(check.code, 0) << check.err;
  EXPECT_NE(check.out.find("the capsule was not verified"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("check passed"), std::string::npos);

  ToolRun r = Flashtool({"--caller-id", "0x0200", "update", "--yes", File("new.cap").string()}, {.err_terminal = true});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("installed at the board's next restart (boardctl board reboot)"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "") << "no progress bar: the library writes nothing";
  EXPECT_EQ(SavedFlash(), before);
  EXPECT_TRUE(fs::exists(board_dir() / "pending_capsule.bin"));

  r = Flashtool({"--json", "--caller-id", "0x0200", "update", "--yes", File("new.cap").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.json()["written_by"], "bios");
  EXPECT_EQ(r.json()["pending"], true);
  // The update ended right after the BIOS accepted the capsule; the message says so.
  EXPECT_EQ(r.json()["message"], "Image validation sucessfully completed. ");
}

TEST_F(FlashtoolTest, CallerClass0x0300OnlyHasTheCapsuleVerifiedAndSaysNothingWillBeInstalled) {
  TwoImages t = ChangedFvMain();
  WriteBytes(File("new.rom"), t.fresh);
  ASSERT_EQ(Flashtool({"capsule", "build", File("new.rom").string(), File("new.cap").string()}).code, 0);
  const auto before = SavedFlash();

  ToolRun r = Flashtool({"--caller-id", "0x0300", "update", File("new.cap").string()}, {.input = "y\n", .interactive = true});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("the BIOS only verifies the capsule: nothing is installed"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("the BIOS keeps no capsule: nothing will be installed"), std::string::npos) << r.out;
  EXPECT_EQ(SavedFlash(), before);
  EXPECT_FALSE(fs::exists(board_dir() / "pending_capsule.bin"));
}

TEST_F(FlashtoolTest, OnATerminalUpdateShowsWhatItWillWriteAndAsks) {
  TwoImages t = ChangedFvMain();
  WriteBytes(File("new.rom"), t.fresh);
  ASSERT_EQ(Flashtool({"capsule", "build", File("new.rom").string(), File("new.cap").string()}).code, 0);
  const auto before = SavedFlash();

  ToolRun no = Flashtool({"update", File("new.cap").string()}, {.input = "n\n", .interactive = true});
  EXPECT_EQ(no.code, 1);
  EXPECT_NE(no.err.find("About to update the BIOS from"), std::string::npos) << no.err;
  EXPECT_NE(no.err.find("regions it will write:\n    NVRAM "), std::string::npos) << no.err;
  EXPECT_NE(no.err.find("    FV_MAIN ("), std::string::npos);
  EXPECT_EQ(no.err.find("FV_BB "), std::string::npos) << "only the regions that differ are listed";
  // Its BSA_ data, all that differs, is kept; but its first block (the signature held back)
  // and its last are always rewritten.
  EXPECT_NE(no.err.find("    FV_US_MAIN (256.0 KiB at 0x00690000): 2 of 64 blocks erased and programmed\n"),
            std::string::npos);
  EXPECT_NE(no.err.find("kept as installed, though the capsule's differ:\n    ME ("), std::string::npos) << no.err;
  // FV_BACKUP's record store is written: carried over, not kept, as the report then says.
  EXPECT_NE(no.err.find("carried over:\n    FV_BACKUP (64.0 KiB at 0x00560000): its record store is rewritten"),
            std::string::npos);
  EXPECT_EQ(no.err.find("    FV_BACKUP (64.0 KiB at 0x00560000)\n"), std::string::npos);
  EXPECT_NE(no.err.find("Write the flash? [y/N]"), std::string::npos);
  EXPECT_NE(no.err.find("nothing was written"), std::string::npos);
  EXPECT_EQ(SavedFlash(), before);

  ToolRun eof = Flashtool({"update", File("new.cap").string()}, {.input = "", .interactive = true});
  EXPECT_EQ(eof.code, 1) << "no answer is no";

  ToolRun yes = Flashtool({"update", "--yes", File("new.cap").string()}, {.interactive = true});
  EXPECT_EQ(yes.code, 0) << yes.err;
  EXPECT_EQ(yes.err.find("[y/N]"), std::string::npos);
  EXPECT_NE(yes.out.find("regions touched: NVRAM, NVRAM_BACKUP, FV_BACKUP (record store), FV_US_MAIN, FV_MAIN\n"),
            std::string::npos)
      << yes.out;
  EXPECT_NE(yes.out.find("the check's counting pass went through 2773 blocks (written or not)"), std::string::npos);
  EXPECT_NE(yes.out.find("verify: passed"), std::string::npos);
  EXPECT_NE(yes.out.find("at the next restart: nothing is pending"), std::string::npos);
  EXPECT_NE(SavedFlash(), before);
}

// The one check runs with clear-nvram and schedules nothing; the plan says that the update
// would send ClearNV, and after a yes the update does.
TEST_F(FlashtoolTest, AYesWithClearNvramSchedulesTheResetAndWrites) {
  TwoImages t = ChangedFvMain();
  WriteBytes(File("new.rom"), t.fresh);
  ASSERT_EQ(Flashtool({"capsule", "build", File("new.rom").string(), File("new.cap").string()}).code, 0);
  ToolRun r = Flashtool({"--json", "update", File("new.cap").string(), "--flags", "partial,clear-nvram"},
                        {.input = "y\n", .interactive = true});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("ClearNV would be sent by the update: the BIOS settings are reset at the next restart"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("counting pass goes through 100 blocks"), std::string::npos)
      << "NVRAM's and NVRAM_BACKUP's 96, the record store's 4";
  EXPECT_EQ(r.json()["checked_block_count"], 100);
  EXPECT_EQ(r.json()["verify"]["result"], "passed");
  EXPECT_EQ(r.json()["restart"]["clear_nvram"], true);
  EXPECT_EQ(HwaxClearNvScheduled(), 1);
}

TEST_F(FlashtoolTest, BackupSavesTheInstalledImageBeforeTheUpdate) {
  TwoImages t = ChangedFvMain();
  WriteBytes(File("new.rom"), t.fresh);
  ASSERT_EQ(Flashtool({"capsule", "build", File("new.rom").string(), File("new.cap").string()}).code, 0);
  ToolRun r = Flashtool({"update", "--yes", File("new.cap").string(), "--backup", File("old.rom").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  auto backup = ReadBytes(File("old.rom"));
  ASSERT_EQ(backup.size(), fw::kFlashSize);
  EXPECT_TRUE(std::equal(backup.begin() + 0x500000, backup.end(), t.installed.begin() + 0x500000));
  // An existing backup file stops the update before anything is done.
  const auto after = SavedFlash();
  r = Flashtool({"update", "--yes", File("new.cap").string(), "--backup", File("old.rom").string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("exists; give --force"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(File("old.rom")), backup);
  EXPECT_EQ(SavedFlash(), after);
}

}  // namespace
}  // namespace flashtool_test

namespace flashtool_test {
namespace {

// A BIOS-flash update installed at the restart, as designed: the BIOS keeps its own NVRAM,
// so a later verify agrees and says why the NVRAM is not the capsule's.
TEST_F(FlashtoolTest, VerifyAfterAnInstallByTheBiosAgreesButForTheNvramItKeeps) {
  const fs::path installed = InstalledCapsule();
  ASSERT_EQ(Flashtool({"capsule", "info", installed.string(), "--extract", File("new.rom").string()}).code, 0);
  std::vector<uint8_t> rom = ReadBytes(File("new.rom"));
  rom[0x500800] ^= 0x5A;  // NVRAM
  rom[0x6D2800] ^= 0x5A;  // FV_MAIN
  WriteBytes(File("new.rom"), rom);
  ASSERT_EQ(Flashtool({"capsule", "build", File("new.rom").string(), File("new.cap").string()}).code, 0);
  ASSERT_EQ(Flashtool({"--caller-id", "0x0200", "update", "--yes", File("new.cap").string()}).code, 0);
  // The restart, on the board the update left current (a verify would open it to read only).
  vboard::RestartFirmware(vboard::Current());
  vboard::Current().save();
  const ToolRun r = Flashtool({"--json", "verify", File("new.cap").string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.json()["result"], "agree");
  EXPECT_EQ(r.json()["nvram_kept"]["blocks"], 1);
  EXPECT_EQ(r.json()["nvram_kept"]["regions"][0]["region"], "NVRAM");
  const ToolRun text = Flashtool({"verify", File("new.cap").string()});
  EXPECT_NE(text.out.find("but for its NVRAM (1 block of NVRAM), which the BIOS keeps"), std::string::npos) << text.out;
}

}  // namespace
}  // namespace flashtool_test
