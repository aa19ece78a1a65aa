// A tuning host as someone outside this project writes one: it loads the item plug-in with
// ZORVA.dll, finds items through the descriptors they registered and uses only their three
// callbacks; it never calls the driver's control interface. Run under Wine with
// BOARDKIT_BOARD naming a board, it works on that board.
//
//   plain_tuning_host.exe get ITEM_ID
//   plain_tuning_host.exe set ITEM_ID VALUE      with ITEM_OP_SAVE
//   plain_tuning_host.exe hold ITEM_ID           get, wait for a line on stdin with the
//                                                driver loaded, get again
//
// ITEM_ID is hex (0x10080003). Prints "ITEM_ID: status S value V" per call; exit status 0
// when every call answered status 1 or 0x21, 1 otherwise, 2 for bad arguments.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "items/framework/item_types.h"
#include "platform/zorva/zorva.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "set") == 0 && argc < 4)) {
    std::fprintf(stderr, "usage: plain_tuning_host get|set|hold ITEM_ID [VALUE]\n");
    return 2;
  }
  const uint32_t id = uint32_t(std::strtoul(argv[2], nullptr, 16));
  if (!LoadLibraryA("boarditems32.dll")) {
    std::fprintf(stderr, "plain_tuning_host: LoadLibraryA(boarditems32.dll) failed, error %lu\n", GetLastError());
    return 1;
  }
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
