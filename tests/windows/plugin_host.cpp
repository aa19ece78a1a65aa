// Windows host for boarditems32.dll, run under Wine (i686).
//
// It does what a tuning application does: opens the virtual board through HWAX.dll's control
// API, empties ZORVA.dll's registrations, loads boarditems32.dll (which finds HWAX.dll and
// ZORVA.dll beside it, so process attach registers the items through the very ZORVA this host
// reads), gives it the board's ACPI tables through GetSystemFirmwareTable as Windows gives the
// firmware's (firmware_tables.h), and then talks to the items only through the three
// callbacks each one registered. A second plug-in built from the same sources,
// lock_probe_items.dll, takes and gives back the ACPI global lock.
//
//   plugin_host.exe BOARD_DIR      BOARD_DIR is made afresh from the built-in profile
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "check_runner.h"
#include "firmware_tables.h"
#include "fwaccess/acpi_layout.h"
#include "fwaccess/global_lock.h"
#include "fwaccess/le_fields.h"
#include "items/framework/item_types.h"
#include "tests/support/builtin_items.h"
#include "platform/hwax/hwax_control.h"
#include "platform/zorva/zorva.h"

namespace {

struct Host {
  std::string board_dir;
  bool board_open = false;
  HMODULE plugin = nullptr;
  HMODULE lock_probe = nullptr;
} host;

struct Registration {
  ZORVA_CALLBACK info = nullptr;
  ZORVA_CALLBACK get = nullptr;
  ZORVA_CALLBACK set = nullptr;
};

bool RegistrationAt(wintest::Check& check, uint32_t index, Registration& out) {
  return check.Expect(ZorvaGet(index, &out.info, &out.get, &out.set) == 1,
                      "ZorvaGet(%u) found no registration", unsigned(index));
}

ITEM_INFO InfoOf(const Registration& r) {
  ITEM_INFO info;
  std::memset(&info, 0, sizeof info);
  r.info(&info);
  return info;
}

// Finds the registration whose descriptor carries `id`.
bool FindItem(wintest::Check& check, uint32_t id, Registration& out) {
  for (uint32_t i = 0; i < ZorvaCount(); ++i) {
    Registration r;
    if (RegistrationAt(check, i, r) && InfoOf(r).id == id) {
      out = r;
      return true;
    }
  }
  check.Fail("item %08X is not registered", unsigned(id));
  return false;
}

uint8_t ItemGroupOf(uint32_t id) { return uint8_t(id >> 24); }

bool NeedPlugin(wintest::Check& check) {
  return check.Expect(host.plugin != nullptr, "boarditems32.dll is not loaded (see above)");
}

void OpenBoard(wintest::Check& check) {
  std::error_code ignored;
  std::filesystem::remove_all(host.board_dir, ignored);
  host.board_open = HwaxOpenBoard(host.board_dir.c_str()) == 1;
  check.Expect(host.board_open, "HwaxOpenBoard(%s): %s", host.board_dir.c_str(), HwaxLastError());
}

void LoadPlugin(wintest::Check& check) {
  if (!check.Expect(host.board_open, "no board open")) return;
  ZorvaReset();
  host.plugin = LoadLibraryA("boarditems32.dll");
  if (!check.Expect(host.plugin != nullptr, "LoadLibraryA(\"boarditems32.dll\") failed, error %lu",
                    GetLastError()))
    return;
  check.Expect(wintest::ServeBoardFirmwareTables(host.plugin),
               "boarditems32.dll imports no GetProcAddress from kernel32.dll");
}

void ExportsPresent(wintest::Check& check) {
  if (!NeedPlugin(check)) return;
  for (const char* name : {"main", "mainA", "mainW"}) {
    check.Expect(GetProcAddress(host.plugin, name) != nullptr, "no export %s", name);
  }
}

struct ExpectedInfo {
  uint32_t id;
  const char* name;  // null: no name
  uint32_t flags;
  uint32_t step;
  uint32_t count;
};

// Group 0x00, the plug-in's information items, in registration order.
constexpr ExpectedInfo kInfoGroup[] = {
    {0x000600A0, nullptr, 0x40000000, 0, 0},
    {0x00060001, "Item flag", 0x40000000, 0, 0},
    {0x00060008, "Item capability", 0x40000000, 0, 0},
    {0x00060009, "Item control", 0x40000000, 0, 0},
    {0x00070005, "New CPU Installed", 0x40000000, 1, 2},
    {0x0006000C, nullptr, 0x40000000, 0, 0},
};

// Group 0x00 is built first, so its six items lead the registrations; later groups follow.
void InfoGroupRegistered(wintest::Check& check) {
  if (!NeedPlugin(check)) return;
  constexpr uint32_t expected_count = sizeof kInfoGroup / sizeof kInfoGroup[0];
  check.Expect(ZorvaCount() >= expected_count, "%u items registered, expected at least %u",
               unsigned(ZorvaCount()), unsigned(expected_count));
  Registration next;
  if (ZorvaCount() > expected_count && RegistrationAt(check, expected_count, next)) {
    check.Expect(ItemGroupOf(InfoOf(next).id) != 0x00,
                 "a seventh item of group 0x00 is registered: %08X", unsigned(InfoOf(next).id));
  }
  for (uint32_t i = 0; i < expected_count && i < ZorvaCount(); ++i) {
    Registration r;
    if (!RegistrationAt(check, i, r)) continue;
    const ExpectedInfo& want = kInfoGroup[i];
    ITEM_INFO got = InfoOf(r);
    bool name_ok = want.name == nullptr ? got.name == nullptr
                                        : got.name != nullptr && std::strcmp(got.name, want.name) == 0;
    check.Expect(got.id == want.id, "item %u: id %08X, expected %08X", unsigned(i), unsigned(got.id),
                 unsigned(want.id));
    check.Expect(name_ok, "item %08X: name \"%s\", expected \"%s\"", unsigned(want.id),
                 got.name ? got.name : "(null)", want.name ? want.name : "(null)");
    check.Expect(got.flags == want.flags && got.default_value == 0 && got.minimum == 0 &&
                     got.step == want.step && got.count == want.count &&
                     got.option_texts == nullptr && got.low_limit == 0 && got.high_limit == 0,
                 "item %08X: flags %08X default %u minimum %08X step %u count %u limits %u..%u",
                 unsigned(want.id), unsigned(got.flags), unsigned(got.default_value),
                 unsigned(got.minimum), unsigned(got.step), unsigned(got.count),
                 unsigned(got.low_limit), unsigned(got.high_limit));
    check.Expect(r.info != r.get && r.get != r.set && r.info != r.set,
                 "item %08X: the three callbacks are not distinct", unsigned(want.id));
  }
}

// Groups 0x03, 0x09, 0x0B and 0x0E register the items the native plug-in registers on the built-in
// board, each group in chain order.
void CpuAndPowerGroupsRegistered(wintest::Check& check) {
  if (!NeedPlugin(check)) return;
  auto expect_group = [&](uint8_t group, const uint32_t* ids, uint32_t count) {
    uint32_t seen = 0;
    for (uint32_t i = 0; i < ZorvaCount(); ++i) {
      Registration r;
      if (!RegistrationAt(check, i, r)) continue;
      const uint32_t id = InfoOf(r).id;
      if (ItemGroupOf(id) != group) continue;
      check.Expect(seen < count && id == ids[seen], "group %02X item %u: %08X, expected %08X", unsigned(group),
                   unsigned(seen), unsigned(id), seen < count ? unsigned(ids[seen]) : 0u);
      ++seen;
    }
    check.Expect(seen == count, "group %02X: %u items registered, expected %u", unsigned(group), unsigned(seen),
                 unsigned(count));
  };
  expect_group(0x03, builtin_items::kCpuGroup, sizeof builtin_items::kCpuGroup / sizeof(uint32_t));
  expect_group(0x0B, builtin_items::kPowerGroup, sizeof builtin_items::kPowerGroup / sizeof(uint32_t));
  expect_group(0x09, builtin_items::kOverclockGroup, sizeof builtin_items::kOverclockGroup / sizeof(uint32_t));
  expect_group(0x0E, builtin_items::kLoadLineGroup, sizeof builtin_items::kLoadLineGroup / sizeof(uint32_t));
  expect_group(0x04, builtin_items::kFanGroup, sizeof builtin_items::kFanGroup / sizeof(uint32_t));
  expect_group(0x06, builtin_items::kSensorGroup, sizeof builtin_items::kSensorGroup / sizeof(uint32_t));
  expect_group(0x11, builtin_items::kWatchdogGroup, sizeof builtin_items::kWatchdogGroup / sizeof(uint32_t));
}

// The built-in board's CPU is at 45.0 °C: 450 in tenths, read inside the ACPI global lock.
void CpuTemperatureGet(wintest::Check& check) {
  Registration r;
  if (!NeedPlugin(check) || !FindItem(check, 0x06030012, r)) return;
  ITEM_STATUS status;
  std::memset(&status, 0, sizeof status);
  r.get(&status);
  check.Expect(status.status == ITEM_STATUS_OK && status.value == 450,
               "GetItem \"CPU\": status %d value %u, expected status 1 value 450", int(status.status),
               unsigned(status.value));
}

// The ratio of the selected performance core comes from MSR 0x1AD through the driver.
void PerformanceCoreRatioGet(wintest::Check& check) {
  Registration r;
  if (!NeedPlugin(check) || !FindItem(check, 0x03060013, r)) return;
  ITEM_STATUS status;
  std::memset(&status, 0, sizeof status);
  r.get(&status);
  // Built-in board: core 0's limit 53, the range starting at the non-turbo ratio 36.
  check.Expect(status.status == ITEM_STATUS_OK && status.value == 53 - 36,
               "GetItem \"Performance Core Ratio\": status %d value %u, expected status 1 value 17",
               int(status.status), unsigned(status.value));
}

void ItemFlagGet(wintest::Check& check) {
  Registration r;
  if (!NeedPlugin(check) || !FindItem(check, 0x00060001, r)) return;
  ITEM_STATUS status;
  std::memset(&status, 0, sizeof status);
  r.get(&status);
  check.Expect(status.status == ITEM_STATUS_OK && status.value == 0x40,
               "GetItem \"Item flag\": status %d value 0x%X, expected status 1 value 0x40",
               int(status.status), unsigned(status.value));
}

void ItemFlagSet(wintest::Check& check) {
  Registration r;
  if (!NeedPlugin(check) || !FindItem(check, 0x00060001, r)) return;
  ITEM_STATUS status;
  std::memset(&status, 0, sizeof status);
  status.value = 1;
  status.operation = ITEM_OP_SAVE;
  r.set(&status);
  check.Expect(status.status == ITEM_STATUS_UNSUPPORTED,
               "SetItem \"Item flag\": status %d, expected 2", int(status.status));
}

// A fresh load of the plug-in: its statics (and every item cache) start anew, the board stays.
bool ReloadPlugin(wintest::Check& check) {
  if (!NeedPlugin(check)) return false;
  FreeLibrary(host.plugin);
  ZorvaReset();
  host.plugin = LoadLibraryA("boarditems32.dll");
  return check.Expect(host.plugin != nullptr, "reloading boarditems32.dll failed, error %lu",
                      GetLastError()) &&
         check.Expect(wintest::ServeBoardFirmwareTables(host.plugin),
                      "boarditems32.dll imports no GetProcAddress from kernel32.dll");
}

ITEM_STATUS GetItem(const Registration& r) {
  ITEM_STATUS status;
  std::memset(&status, 0, sizeof status);
  r.get(&status);
  return status;
}

// "Fast Boot" is field 0x02 of the BIOS setup variable "Setup", read and written through the
// BIOS mailbox; default 0. A save reaches the board's variable store, so a fresh load of the
// plug-in (empty cache) reads the saved value back through the mailbox.
void FastBootReadAndSave(wintest::Check& check) {
  constexpr uint32_t kFastBoot = 0x10080003;
  Registration r;
  if (!NeedPlugin(check) || !FindItem(check, kFastBoot, r)) return;
  ITEM_STATUS first = GetItem(r);
  if (!check.Expect(first.value <= 1 && first.status == (first.value == 0 ? 0x21 : ITEM_STATUS_OK),
                    "GetItem \"Fast Boot\": status 0x%X value %u", unsigned(first.status),
                    unsigned(first.value)))
    return;

  const uint32_t saved = first.value ^ 1;
  ITEM_STATUS set;
  std::memset(&set, 0, sizeof set);
  set.value = saved;
  set.operation = ITEM_OP_SAVE;
  r.set(&set);
  check.Expect(set.status == ITEM_STATUS_OK, "SetItem \"Fast Boot\" %u with save: status %d",
               unsigned(saved), int(set.status));

  if (!ReloadPlugin(check) || !FindItem(check, kFastBoot, r)) return;
  ITEM_STATUS again = GetItem(r);
  check.Expect(again.value == saved && again.status == (saved == 0 ? 0x21 : ITEM_STATUS_OK),
               "after a fresh load GetItem \"Fast Boot\": status 0x%X value %u, expected %u",
               unsigned(again.status), unsigned(again.value), unsigned(saved));
}

// The FACS lock word as the board holds it, read by the host: FADT FIRMWARE_CTRL + 16.
bool LockWord(wintest::Check& check, uint32_t& word) {
  uint8_t fadt[1024] = {};
  const UINT length = wintest::BoardFirmwareTable(0x41435049, Tag4("FACP"), fadt, sizeof fadt);
  if (!check.Expect(length > kFadtFirmwareCtrl + 4 && length <= sizeof fadt,
                    "the board serves no FADT (length %u)", unsigned(length)))
    return false;
  HWAX_HANDLE handle = nullptr;
  void* view = MapPhysToLin(LoadLe32(fadt + kFadtFirmwareCtrl) + kFacsGlobalLock, 4, &handle);
  if (!check.Expect(view != nullptr, "the FACS lock word cannot be mapped")) return false;
  word = LoadLe32(static_cast<const uint8_t*>(view));
  UnmapPhysicalMemory(handle, view);
  return true;
}

// Under Wine the DLL would see Wine's own GetSystemFirmwareTable, which has no ACPI tables:
// no FADT, so neither the PM1a event block nor the FACS, and the lock could not be taken.
void GlobalLockTakenAndGivenBack(wintest::Check& check) {
  if (!check.Expect(host.board_open, "no board open")) return;
  ZorvaReset();
  host.lock_probe = LoadLibraryA("lock_probe_items.dll");
  if (!check.Expect(host.lock_probe != nullptr,
                    "LoadLibraryA(\"lock_probe_items.dll\") failed, error %lu", GetLastError()) ||
      !check.Expect(wintest::ServeBoardFirmwareTables(host.lock_probe),
                    "lock_probe_items.dll imports no GetProcAddress from kernel32.dll"))
    return;
  Registration probe;
  uint32_t word = 0;
  if (!FindItem(check, 0x7F060001, probe) || !LockWord(check, word)) return;
  check.Expect(word == 0, "the lock word is 0x%X before the plug-in takes it", unsigned(word));

  const uint32_t served_before = wintest::BoardFirmwareTableCalls();
  ITEM_STATUS taken = GetItem(probe);
  check.Expect(taken.status == ITEM_STATUS_OK && taken.value == 1,
               "AcquireGlobalLock(3000) answered %u (status %d), expected 1",
               unsigned(taken.value), int(taken.status));
  check.Expect(wintest::BoardFirmwareTableCalls() > served_before,
               "the plug-in did not ask GetSystemFirmwareTable for the FADT");
  if (LockWord(check, word))
    check.Expect(word == kGlobalLockOwned,
                 "while held the lock word is 0x%X, expected Owned (0x%X)", unsigned(word),
                 unsigned(kGlobalLockOwned));

  ITEM_STATUS released;
  std::memset(&released, 0, sizeof released);
  probe.set(&released);
  check.Expect(released.status == ITEM_STATUS_OK, "ReleaseGlobalLock: status %d",
               int(released.status));
  if (LockWord(check, word))
    check.Expect(word == 0, "after the release the lock word is 0x%X, expected 0", unsigned(word));
}

void NothingLeftMapped(wintest::Check& check) {
  if (!check.Expect(host.board_open, "no board open")) return;
  check.Expect(HwaxOpenMappings() == 0 && HwaxUnmapErrors() == 0,
               "%u mappings left open, %u unmap errors", unsigned(HwaxOpenMappings()),
               unsigned(HwaxUnmapErrors()));
}

constexpr wintest::Case kCases[] = {
    {"HWAX.dll opens a fresh board", OpenBoard},
    {"boarditems32.dll loads beside HWAX.dll and ZORVA.dll", LoadPlugin},
    {"main, mainA and mainW are exported", ExportsPresent},
    {"the six items of group 0x00 register first, in order, with their descriptors",
     InfoGroupRegistered},
    {"groups 0x03, 0x04, 0x06, 0x0B and 0x11 register the same items as the native plug-in",
     CpuAndPowerGroupsRegistered},
    {"GetItem on \"CPU\" reads 450 (45.0 degrees C) on the built-in board", CpuTemperatureGet},
    {"GetItem on \"Performance Core Ratio\" reads the selected core's ratio limit", PerformanceCoreRatioGet},
    {"GetItem on \"Item flag\" answers status 1, value 0x40", ItemFlagGet},
    {"SetItem on \"Item flag\" answers status 2", ItemFlagSet},
    {"\"Fast Boot\" reads through the mailbox; a save is read back after a fresh load",
     FastBootReadAndSave},
    {"the plug-in's own code takes the ACPI global lock on the board's FACS and gives it back",
     GlobalLockTakenAndGivenBack},
    {"the plug-ins leave no mapping open", NothingLeftMapped},
};

}  // namespace

int main(int argc, char** argv) {
  host.board_dir = argc > 1 ? argv[1] : "plugin_host-board";
  return wintest::RunCases(kCases);
}
