// HWAX.dll's entry: a process that detaches the driver keeps its board (driver_board.h).
#include <windows.h>

#include "driver_board.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) hwax::DetachDriverBoard();
  return TRUE;
}
