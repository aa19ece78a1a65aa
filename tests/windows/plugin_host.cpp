// Windows host for boarditems32.dll, run under Wine (i686).
//
// It does what a tuning application does: opens the virtual board through HWAX.dll's control
// API, empties ZORVA.dll's registrations, loads boarditems32.dll (which finds HWAX.dll and
// ZORVA.dll beside it, so process attach registers the items through the very ZORVA this host
// reads), and then talks to the items only through the three callbacks each one registered.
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
#include "items/framework/item_types.h"
#include "platform/hwax/hwax_control.h"
#include "platform/zorva/zorva.h"

namespace {

struct Host {
  std::string board_dir;
  bool board_open = false;
  HMODULE plugin = nullptr;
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

// Under Wine, kernel32's GetSystemFirmwareTable answers with the host machine's own ACPI
// tables (or nothing), not the virtual board's. The plug-in finds the service with
// GetProcAddress at run time, so pointing kernel32's export at HWAX.dll's answer from the
// board's firmware gives it the board's tables, as the native kernel32 stand-in does.
bool RouteFirmwareTableService(wintest::Check& check) {
  auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleA("kernel32.dll"));
  if (!check.Expect(base != nullptr, "kernel32.dll is not loaded")) return false;
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  auto* exports = reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto* names = reinterpret_cast<DWORD*>(base + exports->AddressOfNames);
  auto* ordinals = reinterpret_cast<WORD*>(base + exports->AddressOfNameOrdinals);
  auto* functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
  const DWORD rva = DWORD(reinterpret_cast<uintptr_t>(&HwaxGetSystemFirmwareTable) - reinterpret_cast<uintptr_t>(base));
  // An address inside the export directory would read as a forwarder name.
  if (!check.Expect(rva - dir.VirtualAddress >= dir.Size, "HWAX.dll's service falls inside kernel32's export table"))
    return false;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    if (std::strcmp(reinterpret_cast<const char*>(base + names[i]), "GetSystemFirmwareTable") != 0) continue;
    DWORD* slot = &functions[ordinals[i]];
    DWORD old = 0;
    if (!check.Expect(VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old) != 0, "VirtualProtect failed"))
      return false;
    *slot = rva;
    VirtualProtect(slot, sizeof *slot, old, &old);
    return check.Expect(GetProcAddress(reinterpret_cast<HMODULE>(base), "GetSystemFirmwareTable") ==
                            reinterpret_cast<FARPROC>(&HwaxGetSystemFirmwareTable),
                        "GetProcAddress still finds kernel32's own GetSystemFirmwareTable");
  }
  check.Fail("kernel32.dll exports no GetSystemFirmwareTable");
  return false;
}

void LoadPlugin(wintest::Check& check) {
  if (!check.Expect(host.board_open, "no board open")) return;
  if (!RouteFirmwareTableService(check)) return;
  ZorvaReset();
  host.plugin = LoadLibraryA("boarditems32.dll");
  check.Expect(host.plugin != nullptr, "LoadLibraryA(\"boarditems32.dll\") failed, error %lu",
               GetLastError());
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
                      GetLastError());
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

// Groups 0x04, 0x06 and 0x11 as the native plug-in registers them, in chain order.
constexpr uint32_t kMonitoringItems[] = {
    0x040600A0, 0x04070010, 0x04070070, 0x04060018, 0x04070078, 0x04060022, 0x040D002B, 0x0406002C,
    0x060600A0, 0x06030012, 0x06030015, 0x06030014, 0x06040013, 0x06040073, 0x06020011, 0x06020061,
    0x06020062, 0x06020063, 0x06020064, 0x110600A0, 0x11060007};

void MonitoringGroupsRegistered(wintest::Check& check) {
  if (!NeedPlugin(check)) return;
  uint32_t found = 0;
  for (uint32_t i = 0; i < ZorvaCount(); ++i) {
    Registration r;
    if (!RegistrationAt(check, i, r)) continue;
    const uint32_t id = InfoOf(r).id;
    const uint8_t group = ItemGroupOf(id);
    if (group != 0x04 && group != 0x06 && group != 0x11) continue;
    constexpr uint32_t expected = sizeof kMonitoringItems / sizeof kMonitoringItems[0];
    check.Expect(found < expected && kMonitoringItems[found] == id, "registration %u is %08X, expected %08X",
                 unsigned(i), unsigned(id), unsigned(found < expected ? kMonitoringItems[found] : 0));
    ++found;
  }
  check.Expect(found == sizeof kMonitoringItems / sizeof kMonitoringItems[0], "%u items of groups 0x04, 0x06, 0x11",
               unsigned(found));
  Registration fan;
  if (FindItem(check, 0x06040013, fan)) {
    const ITEM_INFO info = InfoOf(fan);
    check.Expect(info.minimum == 200 && info.low_limit == 200 && info.high_limit == 7200,
                 "\"CPU Fan\": minimum %u limits %u..%u, expected 200 from the setup byte, 200..7200",
                 unsigned(info.minimum), unsigned(info.low_limit), unsigned(info.high_limit));
  }
}

// The built-in board's CPU is at 45.0 °C: 450 in tenths, read inside the ACPI global lock.
void CpuTemperatureGet(wintest::Check& check) {
  Registration r;
  if (!NeedPlugin(check) || !FindItem(check, 0x06030012, r)) return;
  const ITEM_STATUS status = GetItem(r);
  check.Expect(status.status == ITEM_STATUS_OK && status.value == 450,
               "GetItem \"CPU\": status %d value %u, expected status 1 value 450", int(status.status),
               unsigned(status.value));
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
    {"GetItem on \"Item flag\" answers status 1, value 0x40", ItemFlagGet},
    {"SetItem on \"Item flag\" answers status 2", ItemFlagSet},
    {"\"Fast Boot\" reads through the mailbox; a save is read back after a fresh load",
     FastBootReadAndSave},
    {"groups 0x04, 0x06 and 0x11 register as in the native plug-in", MonitoringGroupsRegistered},
    {"GetItem on \"CPU\" reads 450 (45.0 degrees C) on the built-in board", CpuTemperatureGet},
    {"the plug-in leaves no mapping open", NothingLeftMapped},
};

}  // namespace

int main(int argc, char** argv) {
  host.board_dir = argc > 1 ? argv[1] : "plugin_host-board";
  return wintest::RunCases(kCases);
}
