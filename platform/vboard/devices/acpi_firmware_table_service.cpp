// GetSystemFirmwareTable('ACPI', signature, ...) over the tables as memory holds them now
// (acpi_firmware_table_service.h).
#include "acpi_firmware_table_service.h"

#include "../board.h"
#include "acpi_memory_view.h"

namespace vboard::acpi {

namespace {

constexpr uint32_t kAcpiProvider = 0x41435049;  // 'ACPI'

uint32_t Serve(Board& board, const MemoryView& view, uint32_t provider, uint32_t id, void* buffer,
               uint32_t size) {
  if (provider != kAcpiProvider) return 0;
  if (board.faults().should_fail("GetSystemFirmwareTable", id)) return 0;
  uint64_t at = 0;
  for (uint64_t e : view.RsdtEntries())
    if (view.HasSignature(e, id)) {
      at = e;
      break;
    }
  if (!at && view.HasSignature(view.DsdtAddress(), id)) at = view.DsdtAddress();
  const std::optional<uint32_t> length = at ? view.Length(at) : std::nullopt;
  if (!length) return 0;
  if (buffer != nullptr && *length <= size && !board.memory().read(at, buffer, *length)) return 0;
  return *length;
}

}  // namespace

void InstallFirmwareTableService(Board& board, const MemoryView& view) {
  board.set_firmware_table_service([&board, &view](uint32_t provider, uint32_t id, void* buffer, uint32_t size) {
    return Serve(board, view, provider, id, buffer, size);
  });
}

}  // namespace vboard::acpi
