// Windows host for the update library, run under Wine: FlashAgentIa32.dll in the i686 build,
// FlashAgentX64.dll in the x86-64 build.
//
// It does what the flash tool does, on a fresh virtual board opened through HWAX.dll: it
// builds a capsule of the board's installed firmware (read from the board's flash.bin, tagged
// with the built-in board's capsule key as `flashtool capsule build` does), writes
// FLUP_caller_id and calls the exports in the tool's order: version, check, update. The
// library finds HWAX.dll beside it; everything it does reaches the same board, and it gets the
// board's ACPI tables through GetSystemFirmwareTable (firmware_tables.h), as on Windows.
//
//   flash_agent_host.exe BOARD_DIR      BOARD_DIR is made afresh from the built-in profile
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "check_runner.h"
#include "firmware_tables.h"
#include "platform/hwax/hwax_control.h"
#include "firmware/capsule.h"
#include "updater/status_codes.h"

namespace {

#if defined(_WIN64)
constexpr const char* kLibrary = "FlashAgentX64.dll";
#else
constexpr const char* kLibrary = "FlashAgentIa32.dll";
#endif
constexpr uint32_t kDirectFlashCaller = 0x0102;  // bits 8-15 are 0x01 and the id is not 0x0101
constexpr uint32_t kInstalledImageBlocks = 2773;  // counting pass of the built-in board, no flags

// The exports, default calling convention.
using VersionFn = uint32_t (*)();
using ImageFn = uint32_t (*)(void* image, uintptr_t callback, uint32_t flags);

struct Host {
  std::string board_dir;
  bool board_open = false;
  HMODULE library = nullptr;
  std::vector<uint8_t> installed;  // the flash as the board came up
  std::vector<uint8_t> capsule;    // changed in place by the library, as the tool's buffer is
  uint32_t progress_calls = 0;
} host;

void __cdecl Progress(HWAX_PROGRESS_RECORD) { ++host.progress_calls; }

template <typename T>
T* Data(const char* name) {
  return reinterpret_cast<T*>(GetProcAddress(host.library, name));
}

template <typename Fn>
Fn Function(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(host.library, name)));
}

std::string Message() {
  const char* text = Data<const char>("FLUP_message");
  return text ? std::string(text) : std::string("(no FLUP_message)");
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool NeedLibrary(wintest::Check& check) {
  return check.Expect(host.library != nullptr, "%s is not loaded (see above)", kLibrary);
}

void OpenBoard(wintest::Check& check) {
  std::error_code ignored;
  std::filesystem::remove_all(host.board_dir, ignored);
  host.board_open = HwaxOpenBoard(host.board_dir.c_str()) == 1;
  if (!check.Expect(host.board_open, "HwaxOpenBoard(%s): %s", host.board_dir.c_str(),
                    HwaxLastError()))
    return;
  HwaxSetTraceEnabled(0);  // thousands of flash requests; the trace is not read here
  check.Expect(HwaxSaveBoard() == 1, "HwaxSaveBoard: %s", HwaxLastError());
  host.installed = ReadFile(std::filesystem::path(host.board_dir) / "flash.bin");
  if (!check.Expect(host.installed.size() == 0x01000000, "flash.bin holds %lu bytes, not 16 MiB",
                    (unsigned long)host.installed.size()))
    return;
  host.capsule = firmware::BuildCapsule(host.installed,
                                                firmware::kDefaultCapsuleKey);
}

void LoadAgent(wintest::Check& check) {
  if (!check.Expect(host.board_open, "no board open")) return;
  host.library = LoadLibraryA(kLibrary);
  if (!check.Expect(host.library != nullptr, "LoadLibraryA(\"%s\") failed, error %lu", kLibrary,
                    GetLastError()))
    return;
  check.Expect(wintest::ServeBoardFirmwareTables(host.library),
               "%s imports no GetProcAddress from kernel32.dll", kLibrary);
}

void Version(wintest::Check& check) {
  if (!NeedLibrary(check)) return;
  auto version = Function<VersionFn>("FLUP_check_bios_sw_version");
  if (!check.Expect(version != nullptr, "no export FLUP_check_bios_sw_version")) return;
  check.Expect(version() == 4, "FLUP_check_bios_sw_version returned %u, expected 4",
               unsigned(version()));
  const char* mb = Data<const char>("FLUP_mb");
  const uint32_t* flash_size = Data<const uint32_t>("FLUP_flash_size");
  const uint32_t* caller_id = Data<const uint32_t>("FLUP_caller_id");
  check.Expect(mb != nullptr && std::strcmp(mb, "QV-N215L-T3-K8") == 0, "FLUP_mb is \"%s\"",
               mb ? mb : "(missing)");
  check.Expect(flash_size != nullptr && *flash_size == 0x01000000, "FLUP_flash_size wrong");
  check.Expect(caller_id != nullptr && *caller_id == 0xFFFFFFFF,
               "FLUP_caller_id does not start at 0xFFFFFFFF");
}

void CheckRejectsUnknownCaller(wintest::Check& check) {
  if (!NeedLibrary(check)) return;
  auto check_image = Function<ImageFn>("FLUP_check_bios_image");
  if (!check.Expect(check_image != nullptr, "no export FLUP_check_bios_image")) return;
  uint32_t status = check_image(host.capsule.data(), 0, 0);
  check.Expect(status == STATUS_CALLER_REJECTED, "status 0x%08X, expected 0x%08X",
               unsigned(status), unsigned(STATUS_CALLER_REJECTED));
}

void CheckInstalledImage(wintest::Check& check) {
  if (!NeedLibrary(check) || !check.Expect(!host.capsule.empty(), "no capsule")) return;
  auto check_image = Function<ImageFn>("FLUP_check_bios_image");
  uint32_t* caller_id = Data<uint32_t>("FLUP_caller_id");
  const uint32_t* block_count = Data<const uint32_t>("FLUP_block_count");
  if (!check.Expect(check_image && caller_id && block_count, "exports missing")) return;
  *caller_id = kDirectFlashCaller;
  const uint32_t served_before = wintest::BoardFirmwareTableCalls();
  uint32_t status = check_image(host.capsule.data(), reinterpret_cast<uintptr_t>(&Progress), 0);
  check.Expect(status == STATUS_SUCCESS, "status 0x%08X, message \"%s\"", unsigned(status),
               Message().c_str());
  check.Expect(wintest::BoardFirmwareTableCalls() > served_before,
               "the library did not ask GetSystemFirmwareTable for the FADT (DSDT buffers)");
  check.Expect(*block_count == kInstalledImageBlocks, "FLUP_block_count %u, expected %u",
               unsigned(*block_count), unsigned(kInstalledImageBlocks));
  check.Expect(Message() == "Image validation sucessfully completed. ", "message \"%s\"",
               Message().c_str());
}

// The update writes only the capsule the check loaded: a byte changed since is refused, and
// the buffer put back is taken.
void RefuseChangedBuffer(wintest::Check& check) {
  if (!NeedLibrary(check) || !check.Expect(!host.capsule.empty(), "no capsule")) return;
  auto update = Function<ImageFn>("FLUP_update_bios_firmware");
  if (!check.Expect(update != nullptr, "no export FLUP_update_bios_firmware")) return;
  uint8_t& byte = host.capsule[firmware::kCapsuleHeaderSize + 0x6D1010];
  byte ^= 1;
  uint32_t status = update(host.capsule.data(), reinterpret_cast<uintptr_t>(&Progress), 0);
  byte ^= 1;
  check.Expect(status == 0x80001002u, "status 0x%08X, expected STATUS_SECURITY_FAILED", unsigned(status));
  check.Expect(Message() == "Security verification failed.", "message \"%s\"", Message().c_str());
}

void UpdateInstalledImage(wintest::Check& check) {
  if (!NeedLibrary(check) || !check.Expect(!host.capsule.empty(), "no capsule")) return;
  auto update = Function<ImageFn>("FLUP_update_bios_firmware");
  const uint32_t* block_count = Data<const uint32_t>("FLUP_block_count");
  if (!check.Expect(update && block_count, "exports missing")) return;
  host.progress_calls = 0;
  uint32_t status = update(host.capsule.data(), reinterpret_cast<uintptr_t>(&Progress), 0);
  check.Expect(status == STATUS_SUCCESS, "status 0x%08X, message \"%s\"", unsigned(status),
               Message().c_str());
  check.Expect(*block_count == 0, "FLUP_block_count %u after the update", unsigned(*block_count));
  check.Expect(Message() == "BIOS update successfully completed. ", "message \"%s\"",
               Message().c_str());
  check.Expect(host.progress_calls > 0, "the progress call-back was never called");

  // The flash now holds the image as the library prepared it in the buffer.
  check.Expect(HwaxSaveBoard() == 1, "HwaxSaveBoard: %s", HwaxLastError());
  std::vector<uint8_t> flash = ReadFile(std::filesystem::path(host.board_dir) / "flash.bin");
  const uint8_t* rom = host.capsule.data() + firmware::kCapsuleHeaderSize;
  check.Expect(flash.size() == 0x01000000 && std::memcmp(flash.data(), rom, flash.size()) == 0,
               "the flash differs from the image the library wrote");
}

constexpr wintest::Case kCases[] = {
    {"HWAX.dll opens a fresh board; a capsule of its installed firmware", OpenBoard},
    {"the update library loads beside HWAX.dll", LoadAgent},
    {"version: FLUP_check_bios_sw_version is 4, constant exports by name", Version},
    {"check with the initial caller id is rejected", CheckRejectsUnknownCaller},
    {"check of the installed image succeeds and counts 2773 blocks", CheckInstalledImage},
    {"update of a buffer changed since the check is refused", RefuseChangedBuffer},
    {"update of the installed image succeeds; the flash holds it", UpdateInstalledImage},
};

}  // namespace

int main(int argc, char** argv) {
  host.board_dir = argc > 1 ? argv[1] : "flash_agent_host-board";
  std::printf("%s\n", kLibrary);
  return wintest::RunCases(kCases);
}
