// HWAX.dll's entry. Attach: the deliverables that import the driver get the board's firmware
// tables (firmware_service_win.cpp). Detach: a program that never opened a board keeps the
// one the driver opened for it (driver_board.h).
#include <windows.h>

#include "driver_board.h"

namespace hwax {
void ServeFirmwareTablesToImporters();
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) hwax::ServeFirmwareTablesToImporters();
  if (reason == DLL_PROCESS_DETACH) hwax::DetachDriverBoard();
  return TRUE;
}
