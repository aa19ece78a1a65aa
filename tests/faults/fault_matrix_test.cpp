// Every fault class of the board against the operation it affects: the documented outcome,
// and no mapping left behind.
//
// A row names the class, the profile patch that injects it (fault rules or a device
// setting), the operation, and what must come of it. The update library keeps the
// secure-flash buffers and its mailbox record mapped for its life, so after an update-library
// operation the board may hold no more mappings than the same operation leaves on a healthy
// board, and never the flash window; the firmware access layer must leave none.
//
// A new fault class is a new row; a new kind of operation is one more Operation value and its
// case in Run().
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "fwaccess_probe.h"
#include "updater_fixtures.h"
#include "tests/support/setup_guid.h"
#include "tests/support/file_bytes.h"

namespace {

using nlohmann::json;
using updater_test::CapsuleOf;
using updater_test::FirmwareSpec;
using updater_test::Flash;
using updater_test::Image;
using updater_test::Install;
using updater_test::RomOf;
using updater_test::UpdaterHarness;

constexpr uint32_t kFvMain = 0x6D0000, kFvMainSize = 0x5F0000;
constexpr uint32_t kSector = 0x6D1000;  // a block of FV_MAIN that the new image changes
constexpr uint32_t kFlashWindow = 0xFF000000;
constexpr int kHaltedByPowerLoss = 3;
using boardkit_test::kSetupGuid;

enum class Operation {
  kCheck,           // FLUP_check_bios_image, direct-flash caller
  kUpdate,          // check, then FLUP_update_bios_firmware writing FV_MAIN's new contents
  kUpdateCut,       // the update in a forked child that is expected to lose power
  kGetImage,        // FLUP_get_bios_image
  kPreCheckSetting, // FLUP_platform_specific_update_pre_check type 3
  kMailboxGet,      // MailboxGetVariable "Setup" offset 0x50, 2 bytes (01 00 on the board)
  kGlobalLock,      // AcquireGlobalLock(3000)
};

// What came of an operation.
struct Outcome {
  uint32_t status = 0;    // the export's status, the mailbox value or AcquireGlobalLock's answer
  std::string message;    // FLUP_message (update library)
  uint32_t result = 0;    // pre-check result
  uint64_t took_ms = 0;   // virtual time (global lock)
  std::vector<uint8_t> flash, image;  // after an update: the flash and the image it was given
  std::vector<vboard::SpiFlash::Operation> operations;
  std::vector<uint8_t> post_codes;
  size_t open_mappings = 0;
  bool window_mapped = false;
  int exit_status = -1;   // kUpdateCut: the child's exit status (kHaltedByPowerLoss, 1, 0)
};

struct FaultRow {
  const char* name;
  const char* fault_class;
  json patch;
  Operation operation;
  uint32_t status;           // expected Outcome::status
  const char* message;       // expected FLUP_message, or null
  void (*more)(const Outcome&);  // further checks, or null
};

bool UpdaterOperation(Operation op) {
  return op != Operation::kMailboxGet && op != Operation::kGlobalLock;
}

json Faults(json rules) { return {{"faults", std::move(rules)}}; }

std::vector<uint8_t> NewImage() {
  FirmwareSpec spec;
  spec.revisions["FV_MAIN"] = 2;
  return Image(spec);
}

uint32_t SectorOperations(const Outcome& o, uint32_t sector, vboard::SpiFlash::Operation::Kind kind) {
  uint32_t n = 0;
  for (const auto& op : o.operations) n += op.kind == kind && (op.offset & ~0xFFFu) == sector;
  return n;
}

bool FvMainAsImage(const Outcome& o, uint32_t except = UINT32_MAX) {
  for (uint32_t i = kFvMain; i < kFvMain + kFvMainSize; ++i)
    if (i != except && o.flash[i] != o.image[i]) return false;
  return true;
}

Outcome RunUpdater(const FaultRow& row) {
  Outcome o;
  json patch = row.patch;
  const json faults = patch.contains("faults") ? patch["faults"] : json::array();
  patch.erase("faults");
  UpdaterHarness flup(patch);
  flup.trace_enabled(false);
  Install(flup, Image());
  std::vector<uint8_t> capsule = CapsuleOf(NewImage());
  flup.set_caller_id(updater_test::kDirectFlashCaller);
  // Faults on the flash are added after the check (which programs nothing), so that the
  // rules count the update's calls.
  auto add_faults = [&] {
    for (const json& rule : faults) flup.board().faults().add(vboard::Faults::parse(rule));
  };
  switch (row.operation) {
    case Operation::kCheck:
      add_faults();
      o.status = flup.check(capsule);
      break;
    case Operation::kUpdate:
      if ((o.status = flup.check(capsule)) != 0) break;
      add_faults();
      Flash(flup).clear_counters();
      o.status = flup.update(capsule);
      o.flash = flup.flash();
      o.image = RomOf(capsule);
      o.operations = Flash(flup).operations();
      break;
    case Operation::kUpdateCut: {
      if ((o.status = flup.check(capsule)) != 0) break;
      add_faults();
      Flash(flup).clear_counters();
      const auto dir = std::filesystem::temp_directory_path() /
                       ("boardkit-fault-matrix-" + std::to_string(getpid()));
      std::filesystem::create_directories(dir);
      const pid_t child = fork();
      if (child == 0) {
        // The board halts at the power loss, its state saved; the child ends there as the
        // flash tool does, with a status that says whether the halt was a clean power loss.
        flup.board().set_state_dir(dir);
        flup.board().set_halt_handler([](const vboard::BoardHalt& halt) {
          _exit(halt.kind == vboard::BoardHalt::kPowerLoss && halt.save_error.empty() ? kHaltedByPowerLoss : 1);
        });
        flup.update(capsule);
        _exit(0);
      }
      int wait_status = 0;
      waitpid(child, &wait_status, 0);
      o.exit_status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
      o.flash = boardkit_test::ReadFileBytes(dir / "flash.bin");
      o.image = Image();  // the installed firmware
      std::filesystem::remove_all(dir);
      break;
    }
    case Operation::kGetImage: {
      add_faults();
      std::vector<uint8_t> buffer(0x01000000, 0xA5);
      uint32_t length = uint32_t(buffer.size());
      o.status = flup.get_image(buffer.data(), &length);
      o.image = std::move(buffer);
      break;
    }
    case Operation::kPreCheckSetting:
      add_faults();
      o.status = flup.pre_check(3, &o.result);
      break;
    default:
      ADD_FAILURE() << "not an update-library operation";
  }
  o.message = flup.message();
  o.post_codes = updater_test::Ports(flup).writes_to(vboard::SidePorts::kPostPort);
  o.open_mappings = flup.board().memory().open_mappings().size();
  for (const auto& [handle, m] : flup.board().memory().open_mappings())
    o.window_mapped |= m.address == kFlashWindow;
  return o;
}

Outcome RunFwaccess(const FaultRow& row) {
  Outcome o;
  fwtest::FwaccessProbe fw(row.patch);
  const uint64_t start = fw.board().clock().now();
  if (row.operation == Operation::kMailboxGet)
    o.status = fw.MailboxGetVariable(u"Setup", kSetupGuid, 0x50, 2);
  else
    o.status = fw.AcquireGlobalLock(3000);
  o.took_ms = fw.board().clock().now() - start;
  o.open_mappings = fw.open_mappings();
  return o;
}

Outcome RunRow(const FaultRow& row) { return UpdaterOperation(row.operation) ? RunUpdater(row) : RunFwaccess(row); }

// Healthy twins of the update-library operations: the mappings they leave (each twin is run
// once per test process).
size_t HealthyMappings(const FaultRow& row) {
  FaultRow healthy = row;
  healthy.patch = json::object();
  if (row.patch.contains("acpi")) healthy.patch["acpi"] = row.patch["acpi"];
  if (row.patch.contains("flash_service")) healthy.patch["flash_service"] = row.patch["flash_service"];
  if (row.patch.contains("variable_service")) healthy.patch["variable_service"] = row.patch["variable_service"];
  if (healthy.operation == Operation::kUpdateCut) healthy.operation = Operation::kCheck;
  static std::map<std::string, size_t> known;
  const std::string key = healthy.patch.dump() + "/" + std::to_string(int(healthy.operation));
  auto it = known.find(key);
  if (it == known.end()) it = known.emplace(key, RunUpdater(healthy).open_mappings).first;
  return it->second;
}

const FaultRow kRows[] = {
    {"window_mapping_fails", "mapping", Faults({{{"op", "MapPhysToLin"}, {"address", "0xFF000000"}}}),
     Operation::kGetImage, 0x80000010, "Incorrect bios size in DMI.",
     [](const Outcome& o) {
       EXPECT_TRUE(std::all_of(o.image.begin(), o.image.end(), [](uint8_t b) { return b == 0xA5; }))
           << "a failed image read changed the caller's buffer";
     }},
    {"mailbox_mapping_fails", "mapping", Faults({{{"op", "MapPhysToLin"}, {"address", "0x7FE00000"}}}),
     Operation::kMailboxGet, 0, nullptr, nullptr},
    {"buffer_allocation_fails", "allocation",
     [] {
       json patch = updater_test::DsdtNames(false, true);
       patch["faults"] = {{{"op", "AllocatePhysMemory"}}};
       return patch;
     }(),
     Operation::kCheck, 0x80000020, "Driver shell error.", nullptr},
    {"secure_flash_smi_not_answered", "SMI not answered", {{"secure_flash", {{"present", false}}}},
     Operation::kCheck, 0x80001002, "Image integrity check failed.", nullptr},
    {"variable_service_smi_not_answered", "SMI not answered", {{"variable_service", {{"present", false}}}},
     Operation::kPreCheckSetting, 0, nullptr, [](const Outcome& o) { EXPECT_EQ(o.result, 0u); }},
    {"erase_fails_once", "erase failure",
     Faults({{{"op", "flash.erase"}, {"address", "0x6D1000"}, {"count", 1}}}), Operation::kUpdate, 0,
     "BIOS update successfully completed. ",
     [](const Outcome& o) {
       EXPECT_EQ(SectorOperations(o, kSector, vboard::SpiFlash::Operation::kErase), 2u)
           << "the block that did not read back is erased and programmed once more";
       EXPECT_TRUE(FvMainAsImage(o));
     }},
    {"stuck_bits", "stuck bits",
     Faults({{{"op", "flash.stuck_bits"}, {"address", "0x6D1010"}, {"params", {{"mask", "0xFF"}, {"value", 0}}}}}),
     Operation::kUpdate, 0x80000030, "Flash write failed: FV_MAIN does not read back.",
     [](const Outcome& o) {
       EXPECT_EQ(SectorOperations(o, kSector, vboard::SpiFlash::Operation::kErase), 21u)
           << "a block that never reads back is tried 21 times, then the update stops";
       EXPECT_EQ(o.flash[kSector + 0x10], 0x00);
       EXPECT_EQ(SectorOperations(o, kSector + 0x1000, vboard::SpiFlash::Operation::kErase), 0u)
           << "nothing after it is written";
     }},
    {"erase_status_fails", "status failure",
     Faults({{{"op", "flash.erase_status"}, {"address", "0x6D1000"}}}), Operation::kUpdate, 0,
     "BIOS update successfully completed. ",
     [](const Outcome& o) {
       EXPECT_NE(std::count(o.post_codes.begin(), o.post_codes.end(), 0xCC), 0) << "POST 0xCC";
       EXPECT_TRUE(FvMainAsImage(o));
     }},
    {"program_status_fails", "status failure",
     Faults({{{"op", "flash.program_status"}, {"address", "0x6D1000"}}}), Operation::kUpdate, 0,
     "BIOS update successfully completed. ",
     [](const Outcome& o) {
       EXPECT_NE(std::count(o.post_codes.begin(), o.post_codes.end(), 0xDD), 0) << "POST 0xDD";
       EXPECT_TRUE(FvMainAsImage(o));
     }},
    {"power_lost_after_10_operations", "power loss", Faults({{{"op", "flash.power_loss"}, {"nth", 10}}}),
     Operation::kUpdateCut, 0, nullptr,
     [](const Outcome& o) {
       EXPECT_EQ(o.exit_status, kHaltedByPowerLoss) << "the board did not halt by power loss with its state saved";
       ASSERT_EQ(o.flash.size(), o.image.size()) << "no flash.bin saved at the power loss";
       // The first ten operations erase the first ten NVRAM sectors; nothing else changed.
       std::vector<uint8_t> expected = o.image;
       std::fill(expected.begin() + 0x500000, expected.begin() + 0x50A000, 0xFF);
       EXPECT_TRUE(o.flash == expected);
     }},
    {"lock_never_released", "lock never released", {{"global_lock", {{"firmware_hold", "forever"}}}},
     Operation::kGlobalLock, 0, nullptr, [](const Outcome& o) { EXPECT_EQ(o.took_ms, 3000u); }},
    {"gbl_en_clear", "GBL_EN clear", {{"global_lock", {{"gbl_en", false}}}}, Operation::kGlobalLock, 0,
     nullptr, [](const Outcome& o) { EXPECT_EQ(o.took_ms, 10000u); }},
};

class FaultMatrix : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultMatrix, GivesTheDocumentedOutcomeAndLeavesNoMapping) {
  const FaultRow& row = GetParam();
  SCOPED_TRACE(std::string(row.fault_class) + ": " + row.name);
  const Outcome o = RunRow(row);
  if (row.operation != Operation::kUpdateCut) { EXPECT_EQ(o.status, row.status); }
  if (row.message) { EXPECT_EQ(o.message, row.message); }
  if (row.more) row.more(o);
  if (UpdaterOperation(row.operation)) {
    EXPECT_FALSE(o.window_mapped) << "the flash window stayed mapped";
    EXPECT_LE(o.open_mappings, HealthyMappings(row)) << "more mappings left than on a healthy board";
  } else {
    EXPECT_EQ(o.open_mappings, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Board, FaultMatrix, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
