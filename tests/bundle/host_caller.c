/* A tuning host in C89 as the bundle's header serves one: it opens a fresh virtual board,
   loads boarditems32.dll, and reads "Item flag" through the callbacks the plug-in
   registered. The host's ZORVA.dll is the build's stand-in, whose host side hands out the
   registrations. Run under Wine beside the bundle's plug-in and the build's HWAX.dll and
   ZORVA.dll.

     host_caller.exe BOARD_DIR */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "boarditems.h"

/* The stand-ins' control and host-side calls (HWAX.dll, ZORVA.dll). */
__declspec(dllimport) int HwaxOpenBoard(const char* dir);
__declspec(dllimport) unsigned int ZorvaCount(void);
__declspec(dllimport) int ZorvaGet(unsigned int index, ITEM_CALLBACK* describe, ITEM_CALLBACK* get,
                                   ITEM_CALLBACK* set);
__declspec(dllimport) void ZorvaReset(void);

int main(int argc, char** argv) {
  unsigned int i;
  int found = 0;
  if (argc < 2 || HwaxOpenBoard(argv[1]) != 1) {
    printf("FAIL  HwaxOpenBoard\n");
    return 1;
  }
  ZorvaReset();
  if (LoadLibraryA("boarditems32.dll") == NULL) {
    printf("FAIL  LoadLibraryA(boarditems32.dll): error %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  printf("      %u items registered\n", ZorvaCount());
  for (i = 0; i < ZorvaCount(); ++i) {
    ITEM_CALLBACK describe, get, set;
    ITEM_INFO info;
    ITEM_STATUS status;
    if (!ZorvaGet(i, &describe, &get, &set)) break;
    memset(&info, 0, sizeof info);
    describe(&info);
    if (info.name == NULL || strcmp(info.name, "Item flag") != 0) continue;
    found = 1;
    memset(&status, 0, sizeof status);
    get(&status);
    printf("      GetItem \"Item flag\" (%08X): status %d value 0x%X\n", info.id, status.status, status.value);
    if (info.id != 0x00060001u || status.status != ITEM_STATUS_OK || status.value != 0x40u) {
      printf("FAIL  GetItem \"Item flag\"\n0 passed, 1 failed\n");
      return 1;
    }
  }
  printf("%s  GetItem \"Item flag\" answers OK with 0x40\n", found ? "ok  " : "FAIL");
  printf("%d passed, %d failed\n", found, !found);
  return found ? 0 : 1;
}
