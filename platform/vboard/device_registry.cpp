// Every device model of the board, in build order: one DEVICE(id) line per model, whose
// file defines VBOARD_DEVICE_ENTRY(id) (device_registry.h).
#include "device_registry.h"

#include <vector>

#define BOARD_DEVICES(DEVICE) \
  DEVICE(clock_state)         \
  DEVICE(smi_command_port)    \
  DEVICE(port_latches)        \
  DEVICE(reset_control)       \
  DEVICE(acpi_tables)         \
  DEVICE(variable_store)      \
  DEVICE(variable_mailbox)    \
  DEVICE(global_lock)         \
  DEVICE(super_io)            \
  DEVICE(spi_flash)           \
  DEVICE(side_ports)          \
  DEVICE(secure_flash)        \
  DEVICE(flash_service)       \
  DEVICE(variable_service)    \
  DEVICE(processor)           \
  DEVICE(host_bridge)         \
  DEVICE(graphics)            \
  DEVICE(pch_gpio)            \
  DEVICE(smbus_controller)    \
  DEVICE(voltage_regulator)   \
  DEVICE(rail_offsets)        \
  DEVICE(board_model)         \
  DEVICE(profile_files)       \
  /* one line per device above */

namespace vboard {

#define DECLARE_DEVICE(id) extern const DeviceEntry vboard_device_##id;
BOARD_DEVICES(DECLARE_DEVICE)
#undef DECLARE_DEVICE

const DeviceEntry* RegisteredDevices() {
#define LIST_DEVICE(id) vboard_device_##id,
  static const std::vector<DeviceEntry> entries = {BOARD_DEVICES(LIST_DEVICE) DeviceEntry{nullptr, nullptr}};
#undef LIST_DEVICE
  return entries.data();
}

}  // namespace vboard
