// A flash tool as someone outside this project writes one: it knows the update library only
// by its exports and never calls the driver's control interface. Run under Wine with
// BOARDKIT_BOARD naming a board, it updates that board; HWAX.dll finds and keeps the board by
// itself.
//
//   plain_flash_tool.exe CAPSULE                 check, then update; prints the results
//   plain_flash_tool.exe CAPSULE --kill-after N  ends the process abruptly (no detach) at the
//                                                progress call that follows the N-th write,
//                                                after printing that write's record
//   plain_flash_tool.exe CAPSULE --kill-at-end   ends the process abruptly once the update
//                                                call has returned
//   plain_flash_tool.exe CAPSULE --hold          after the update, waits for a line on stdin
//                                                with the driver still loaded
//   plain_flash_tool.exe CAPSULE --load-only     reads the capsule and loads the library, and
//                                                stops there (the benchmark's floor)
//
// Exit status: 0 when check and update succeed, 1 otherwise, 2 for bad arguments.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

#if defined(_WIN64)
constexpr const char* kLibrary = "FlashAgentX64.dll";
#else
constexpr const char* kLibrary = "FlashAgentIa32.dll";
#endif
constexpr uint32_t kCaller = 0x0100;  // a direct-flash caller: the library writes the flash
constexpr uint8_t kWriteCommand = 0x23;

#pragma pack(push, 1)
struct ProgressRecord {  // the 17-byte flash command record, by value
  uint32_t buffer;
  uint32_t offset;
  uint32_t count;
  uint32_t checksum;
  uint8_t command;
};
#pragma pack(pop)

using ImageFn = uint32_t (*)(void* image, uintptr_t callback, uint32_t flags);

long g_kill_after = -1;  // writes to let complete before the process is ended
long g_writes = 0;
ProgressRecord g_last{};

void __cdecl Progress(ProgressRecord record) {
  // Each record announces the command about to be sent, so the one before has completed.
  if (g_kill_after >= 0 && g_writes == g_kill_after && g_last.command == kWriteCommand) {
    std::printf("killed after write offset=0x%08X count=0x%X checksum=0x%08X\n",
                unsigned(g_last.offset), unsigned(g_last.count), unsigned(g_last.checksum));
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 9);
  }
  if (record.command == kWriteCommand) ++g_writes;
  g_last = record;
}

std::vector<uint8_t> ReadWhole(const char* path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* in = std::fopen(path, "rb")) {
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(in);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: plain_flash_tool CAPSULE [--kill-after N | --kill-at-end | --hold | --load-only]\n");
    return 2;
  }
  bool hold = false, kill_at_end = false, load_only = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hold") == 0) {
      hold = true;
    } else if (std::strcmp(argv[i], "--load-only") == 0) {
      load_only = true;
    } else if (std::strcmp(argv[i], "--kill-at-end") == 0) {
      kill_at_end = true;
    } else if (std::strcmp(argv[i], "--kill-after") == 0 && i + 1 < argc) {
      g_kill_after = std::strtol(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "plain_flash_tool: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  std::vector<uint8_t> capsule = ReadWhole(argv[1]);
  if (capsule.empty()) {
    std::fprintf(stderr, "plain_flash_tool: cannot read %s\n", argv[1]);
    return 2;
  }
  HMODULE library = LoadLibraryA(kLibrary);
  if (!library) {
    std::fprintf(stderr, "plain_flash_tool: LoadLibraryA(%s) failed, error %lu\n", kLibrary, GetLastError());
    return 1;
  }
  auto check = reinterpret_cast<ImageFn>(reinterpret_cast<void*>(GetProcAddress(library, "FLUP_check_bios_image")));
  auto update = reinterpret_cast<ImageFn>(reinterpret_cast<void*>(GetProcAddress(library, "FLUP_update_bios_firmware")));
  auto* caller = reinterpret_cast<uint32_t*>(GetProcAddress(library, "FLUP_caller_id"));
  auto* blocks = reinterpret_cast<const uint32_t*>(GetProcAddress(library, "FLUP_block_count"));
  auto* message = reinterpret_cast<const char*>(GetProcAddress(library, "FLUP_message"));
  if (!check || !update || !caller || !blocks || !message) {
    std::fprintf(stderr, "plain_flash_tool: %s lacks an export\n", kLibrary);
    return 1;
  }
  if (load_only) return 0;
  *caller = kCaller;
  const uintptr_t progress = reinterpret_cast<uintptr_t>(&Progress);
  uint32_t status = check(capsule.data(), progress, 0);
  std::printf("check: 0x%08X blocks=%u \"%s\"\n", unsigned(status), unsigned(*blocks), message);
  if (status != 0) return 1;
  status = update(capsule.data(), progress, 0);
  std::printf("update: 0x%08X blocks=%u writes=%ld \"%s\"\n", unsigned(status), unsigned(*blocks), g_writes, message);
  std::fflush(stdout);
  if (kill_at_end) TerminateProcess(GetCurrentProcess(), 9);
  if (hold) {
    std::printf("holding\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) {
    }
  }
  return status == 0 ? 0 : 1;
}
