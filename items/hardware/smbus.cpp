// The SMBus host controller transactions (smbus.h) that the voltage and load-line items
// run.
#include "smbus.h"

#include "../../fwaccess/hw_access.h"
#include "../../fwaccess/le_fields.h"
#include "access_status.h"
#include "delay.h"
#include "pci_config.h"

uint32_t SmbusBase;

namespace {

// Host registers, from the I/O base.
constexpr uint16_t kHostStatus = 0x00, kHostControl = 0x02, kHostCommand = 0x03, kSlaveAddress = 0x04,
                   kHostData0 = 0x05, kAuxControl = 0x0D;
constexpr uint16_t kDelayPort = 0xED;

constexpr uint8_t kStatusInterrupt = 0x02;
constexpr uint8_t kStatusErrors = 0x1C;      // device error, bus collision, failed
constexpr uint8_t kStatusCompletion = 0x9E;  // byte done, errors, interrupt
constexpr uint8_t kStatusFinished = 0x1E;
constexpr uint8_t kStatusInUse = 0x40;
constexpr uint8_t kStatusClear = 0xBF;       // every status bit but in-use
constexpr uint8_t kControlStart = 0x40;
constexpr uint8_t kAuxControlCrc = 0x01;

constexpr uint32_t kClaimPolls = 1000;
constexpr uint32_t kCompletionPolls = 0x6000;
constexpr uint16_t kFinishCounter = 0x4000;

// Bus 0 of the configuration window: device 31, function 4, register 0x20.
constexpr uint32_t kBus0WindowSize = 0x100000;
constexpr uint32_t kSmbusBarOffset = PciConfigAddress(0, 31, 4, 0x20) - kPciConfigWindow;

}  // namespace

uint32_t SmbusFindBase() {
  HWAX_HANDLE handle = nullptr;
  void* window = MapPhysical(kPciConfigWindow, kBus0WindowSize, &handle);
  if (!window) return 0;
  const uint8_t* bar = static_cast<const uint8_t*>(window) + kSmbusBarOffset;
  const uint16_t word = LoadLe16(bar);
  UnmapPhysical(handle, window);
  return word & 0xFFF0u;
}

uint32_t SmbusExecute(uint32_t base, uint8_t address, uint8_t command, uint8_t protocol, uint32_t count,
                      uint8_t* data) {
  const uint16_t io = uint16_t(base);
  const bool reading = address & 1;

  // Claim: a controller still in use after 1000 polls is taken over.
  for (uint32_t i = 0; i < kClaimPolls && (ReadPortByte(io + kHostStatus) & kStatusInUse); ++i) DelayMs(1);
  ReadPortByte(io + kHostStatus);
  WritePortByte(io + kHostStatus, kStatusClear);

  WritePortByte(io + kHostCommand, command);
  WritePortByte(io + kSlaveAddress, address);
  if (!reading)
    for (uint32_t i = 0; i < count && i < 2; ++i) WritePortByte(uint16_t(io + kHostData0 + i), data[i]);
  WritePortByte(io + kHostControl, protocol);
  WritePortByte(io + kHostControl, uint8_t(protocol | kControlStart));

  uint8_t status = 0;
  for (uint32_t i = 0; i < kCompletionPolls; ++i) {
    ReadPortByte(kDelayPort);
    status = ReadPortByte(io + kHostStatus);
    if (status & kStatusCompletion) break;
  }
  const uint32_t result =
      (status & kStatusInterrupt) && !(status & kStatusErrors) ? kAccessSuccess : kAccessDeviceError;

  if (reading && result == kAccessSuccess)
    for (uint32_t i = 0; i < count && i < 2; ++i) data[i] = ReadPortByte(uint16_t(io + kHostData0 + i));

  for (uint16_t left = kFinishCounter; --left != 0;)
    if (ReadPortByte(io + kHostStatus) & kStatusFinished) break;
  WritePortByte(io + kHostStatus, kStatusClear);

  WritePortByte(io + kAuxControl, uint8_t(ReadPortByte(io + kAuxControl) & ~kAuxControlCrc));
  WritePortByte(io + kHostStatus, kStatusInUse);
  return result;
}

namespace {

bool HaveBase() {
  if (SmbusBase == 0) SmbusBase = SmbusFindBase();
  return SmbusBase != 0;
}

uint8_t AddressByte(uint8_t slave, bool read) { return uint8_t((slave & 0x7F) << 1 | (read ? 1 : 0)); }

}  // namespace

uint32_t SmbusReadByteChecked(uint8_t slave, uint8_t command, uint8_t* value) {
  *value = 0;
  if (!HaveBase()) return kAccessDeviceError;
  uint8_t data = 0;
  const uint32_t status = SmbusExecute(SmbusBase, AddressByte(slave, true), command, kSmbusByteData, 1, &data);
  if (status == kAccessSuccess) *value = data;
  return status;
}

uint8_t SmbusReadByte(uint8_t slave, uint8_t command) {
  uint8_t data;
  SmbusReadByteChecked(slave, command, &data);
  return data;
}

uint32_t SmbusWriteByte(uint8_t slave, uint8_t command, uint8_t value) {
  if (!HaveBase()) return kAccessDeviceError;
  return SmbusExecute(SmbusBase, AddressByte(slave, false), command, kSmbusByteData, 1, &value);
}
