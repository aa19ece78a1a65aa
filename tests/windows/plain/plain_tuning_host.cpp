// A tuning host as someone outside this project writes one: it loads the item plug-in with
// ZORVA.dll, finds items through the descriptors they registered and uses only their three
// callbacks; it never calls the driver's control interface. Run under Wine with
// BOARDKIT_BOARD naming a board, it works on that board.
//
//   plain_tuning_host.exe get ITEM_ID
//   plain_tuning_host.exe set ITEM_ID VALUE      with ITEM_OP_SAVE
//   plain_tuning_host.exe hold ITEM_ID           get, wait for a line on stdin with the
//                                                driver loaded, get again
//   plain_tuning_host.exe poll ROUNDS ITEM_ID...  a sensor poll: ROUNDS gets of every item,
//                                                after one round to warm up; prints
//                                                "polling" after that round and
//                                                "poll: N gets, U us per get" at the end
//
// ITEM_ID is hex (0x10080003). Prints "ITEM_ID: status S value V" per call; exit status 0
// when every call answered status 1 or 0x21, 1 otherwise, 2 for bad arguments. The same
// source builds natively (the plug-in's .so, the driver's default board) for the benchmark.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <time.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "items/framework/item_types.h"
#include "platform/zorva/zorva.h"

namespace {

#if defined(_WIN32)
constexpr const char* kPlugin = "boarditems32.dll";
bool LoadPlugin() { return LoadLibraryA(kPlugin) != nullptr; }
unsigned long LoadError() { return GetLastError(); }
double Seconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return double(now.QuadPart) / double(frequency.QuadPart);
}
#else
constexpr const char* kPlugin = "boarditems32.so";
bool LoadPlugin() { return dlopen(kPlugin, RTLD_NOW | RTLD_LOCAL) != nullptr; }
unsigned long LoadError() { return 0; }
double Seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
#endif

bool Find(uint32_t id, ZORVA_CALLBACK* get, ZORVA_CALLBACK* set) {
  for (uint32_t i = 0; i < ZorvaCount(); ++i) {
    ZORVA_CALLBACK info = nullptr;
    if (ZorvaGet(i, &info, get, set) != 1 || !info) continue;
    ITEM_INFO descriptor;
    std::memset(&descriptor, 0, sizeof descriptor);
    info(&descriptor);
    if (descriptor.id == id) return true;
  }
  return false;
}

bool Report(uint32_t id, const ITEM_STATUS& status) {
  std::printf("%08X: status %d value %d\n", unsigned(id), int(status.status), int(status.value));
  std::fflush(stdout);
  return status.status == ITEM_STATUS_OK || status.status == 0x21;
}

bool Get(uint32_t id, ZORVA_CALLBACK get) {
  ITEM_STATUS status;
  std::memset(&status, 0, sizeof status);
  get(&status);
  return Report(id, status);
}

// A host's poll: every item once a round, the way a monitor refreshes its sensors.
int Poll(int argc, char** argv) {
  const long rounds = std::strtol(argv[2], nullptr, 10);
  constexpr int kMaxItems = 64;
  ZORVA_CALLBACK gets[kMaxItems];
  int count = 0;
  for (int i = 3; i < argc && count < kMaxItems; ++i) {
    ZORVA_CALLBACK set = nullptr;
    const uint32_t id = uint32_t(std::strtoul(argv[i], nullptr, 16));
    if (!Find(id, &gets[count], &set)) {
      std::fprintf(stderr, "plain_tuning_host: item %08X is not registered\n", unsigned(id));
      return 1;
    }
    ++count;
  }
  if (rounds <= 0 || count == 0) return 2;
  bool ok = true;
  auto round = [&] {
    for (int i = 0; i < count; ++i) {
      ITEM_STATUS status;
      std::memset(&status, 0, sizeof status);
      gets[i](&status);
      ok = ok && (status.status == ITEM_STATUS_OK || status.status == 0x21);
    }
  };
  round();
  std::printf("polling\n");  // the driver holds the board from here on, call after call
  std::fflush(stdout);
  const double start = Seconds();
  for (long r = 0; r < rounds; ++r) round();
  const double seconds = Seconds() - start;
  std::printf("poll: %ld gets, %.2f us per get\n", rounds * count, seconds * 1e6 / double(rounds * count));
  std::fflush(stdout);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "set") == 0 && argc < 4) || (std::strcmp(argv[1], "poll") == 0 && argc < 4)) {
    std::fprintf(stderr, "usage: plain_tuning_host get|set|hold ITEM_ID [VALUE] | poll ROUNDS ITEM_ID...\n");
    return 2;
  }
  if (!LoadPlugin()) {
    std::fprintf(stderr, "plain_tuning_host: cannot load %s (error %lu)\n", kPlugin, LoadError());
    return 1;
  }
  if (std::strcmp(argv[1], "poll") == 0) return Poll(argc, argv);
  const uint32_t id = uint32_t(std::strtoul(argv[2], nullptr, 16));
  ZORVA_CALLBACK get = nullptr, set = nullptr;
  if (!Find(id, &get, &set)) {
    std::fprintf(stderr, "plain_tuning_host: item %08X is not registered\n", unsigned(id));
    return 1;
  }
  bool ok = true;
  if (std::strcmp(argv[1], "set") == 0) {
    ITEM_STATUS status;
    std::memset(&status, 0, sizeof status);
    status.value = uint32_t(std::strtoul(argv[3], nullptr, 0));
    status.operation = ITEM_OP_SAVE;
    set(&status);
    ok = Report(id, status);
  } else {
    ok = Get(id, get);
    if (std::strcmp(argv[1], "hold") == 0) {
      std::printf("holding\n");
      std::fflush(stdout);
      char line[16];
      if (!std::fgets(line, sizeof line, stdin)) {
      }
      ok = Get(id, get) && ok;
    }
  }
  return ok ? 0 : 1;
}
