// The virtual board's ACPI tables for DLLs that a Wine host loads.
//
// The deliverables find the FADT (and through it the FACS and the PM1a event block) with
// kernel32's GetSystemFirmwareTable, looked up at run time with GetProcAddress. Wine's own
// service answers 0 for every 'ACPI' table, so under Wine the global lock and the update
// library's DSDT lookup would find nothing. Windows gives a program the tables the firmware
// put into memory; the host does the same for the board: it points the loaded DLL's import
// of kernel32's GetProcAddress at its own, which answers "GetSystemFirmwareTable" with
// BoardFirmwareTable and passes every other lookup on. The DLL itself is not changed.
#pragma once

#include <windows.h>

#include <cstdint>

namespace wintest {

// Redirects `module`'s import of kernel32's GetProcAddress. False when the module has no
// such import or its import slot cannot be written.
bool ServeBoardFirmwareTables(HMODULE module);

// GetSystemFirmwareTable over the board's tables as they stand in its physical memory (read
// through HWAX.dll's mapping calls): the RSDP in the BIOS area from 0xE0000, the tables the
// RSDT lists, and the FADT's DSDT, by signature. Provider 'ACPI' only. The table's size,
// with its bytes copied when the buffer holds them; 0 for an unknown table.
UINT WINAPI BoardFirmwareTable(DWORD provider, DWORD table_id, PVOID buffer, DWORD size);

// How many times a DLL called BoardFirmwareTable since the host started.
uint32_t BoardFirmwareTableCalls();

}  // namespace wintest
