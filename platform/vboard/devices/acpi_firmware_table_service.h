// The operating system's firmware-table service (GetSystemFirmwareTable, provider 'ACPI') as
// the board's firmware answers it. It answers from memory's view of the tables at the time
// of the call: the tables the RSDT lists and the DSDT, by signature; the table's size when it
// fits (copied), the size without copying when the buffer is too small, 0 for an unknown
// signature or another provider. A fault rule {"op": "GetSystemFirmwareTable"} (optionally
// with the table signature as "address") makes it answer 0.
#pragma once

namespace vboard {

class Board;

namespace acpi {

class MemoryView;

// Installs the service through the board's hook; `view` must outlive the board's use of it.
void InstallFirmwareTableService(Board& board, const MemoryView& view);

}  // namespace acpi
}  // namespace vboard
