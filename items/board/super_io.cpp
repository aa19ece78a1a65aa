// Super I/O port sequences.
#include "super_io.h"

#include "../../fwaccess/hw_access.h"

namespace {

// Leaves the chip in configuration mode with the device selected, so each caller must finish with
// Exit.
void EnterAndSelect(uint8_t device) {
  WritePortByte(kSioIndexPort, kSioEnterKey);
  WritePortByte(kSioIndexPort, kSioEnterKey);
  WritePortByte(kSioIndexPort, kSioDeviceSelect);
  WritePortByte(kSioDataPort, device);
}

void Exit() { WritePortByte(kSioIndexPort, kSioExitKey); }

}  // namespace

void SioReadRegister(uint8_t device, uint8_t reg, uint8_t* out) {
  EnterAndSelect(device);
  WritePortByte(kSioIndexPort, reg);
  *out = ReadPortByte(kSioDataPort);
  Exit();
}

void SioWriteRegister(uint8_t device, uint8_t reg, uint8_t value) {
  EnterAndSelect(device);
  WritePortByte(kSioIndexPort, reg);
  WritePortByte(kSioDataPort, value);
  Exit();
}

// The index stays on `reg` between the read and the write, so one index write serves both, and
// bits outside `mask` go back as they were read.
void SioOrRegister(uint8_t device, uint8_t reg, uint8_t mask) {
  EnterAndSelect(device);
  WritePortByte(kSioIndexPort, reg);
  const uint8_t old = ReadPortByte(kSioDataPort);
  WritePortByte(kSioDataPort, uint8_t(old | mask));
  Exit();
}

// Clears the bits that are set in `mask`: 0x1F with mask 0x18 becomes 0x07.
void SioAndNotRegister(uint8_t device, uint8_t reg, uint8_t mask) {
  EnterAndSelect(device);
  WritePortByte(kSioIndexPort, reg);
  const uint8_t old = ReadPortByte(kSioDataPort);
  WritePortByte(kSioDataPort, uint8_t(old & ~mask));
  Exit();
}

// Keeps the register's high four bits and replaces the low four: 0x80 with bank 2 becomes 0x82.
// The index port is left on the bank register, so the caller must write its own index next.
void HwmSelectBank(uint8_t bank) {
  WritePortByte(kHwmIndexPort, kHwmBankSelect);
  const uint8_t old = ReadPortByte(kHwmDataPort);
  WritePortByte(kHwmIndexPort, kHwmBankSelect);
  WritePortByte(kHwmDataPort, uint8_t((old & 0xF0) | (bank & 0x0F)));
}

void HwmReadRegister(uint8_t bank, uint8_t reg, uint8_t* out) {
  HwmSelectBank(bank);
  WritePortByte(kHwmIndexPort, reg);
  *out = ReadPortByte(kHwmDataPort);
}

void HwmWriteRegister(uint8_t bank, uint8_t reg, uint8_t value) {
  HwmSelectBank(bank);
  WritePortByte(kHwmIndexPort, reg);
  WritePortByte(kHwmDataPort, value);
}

// Uses neither the index port nor the bank, so a selected bank is not disturbed. Register 0x71 is
// port 0x0A71.
uint8_t HwmWindowRead(uint8_t reg) { return ReadPortByte(uint16_t(kHwmWindowBase + reg)); }
