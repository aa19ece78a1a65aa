// The three ways to the Super I/O chip: its configuration port pair (logical-device
// registers), the banked hardware-monitor port pair (fan-control registers) and the
// hardware-monitor register window (sensor readings).
//
// Nothing here takes a lock or keeps state between calls. A configuration operation is one
// whole enter-select-access-exit sequence; a banked access selects the bank afresh each
// time. Callers that share the chip with the firmware hold the ACPI global lock around
// their whole sequence.
#pragma once

#include <cstdint>

constexpr uint16_t kSioIndexPort = 0x2E;
constexpr uint16_t kSioDataPort = 0x2F;
constexpr uint8_t kSioEnterKey = 0x87;  // written twice
constexpr uint8_t kSioExitKey = 0xAA;
constexpr uint8_t kSioDeviceSelect = 0x07;

constexpr uint16_t kHwmIndexPort = 0x295;
constexpr uint16_t kHwmDataPort = 0x296;
constexpr uint8_t kHwmBankSelect = 0x4E;  // low four bits the bank, high four the chip's own

constexpr uint16_t kHwmWindowBase = 0x0A00;  // register R reads at 0x0A00 + R, no bank

void SioReadRegister(uint8_t device, uint8_t reg, uint8_t* out);
void SioWriteRegister(uint8_t device, uint8_t reg, uint8_t value);
void SioOrRegister(uint8_t device, uint8_t reg, uint8_t mask);
void SioAndNotRegister(uint8_t device, uint8_t reg, uint8_t mask);

void HwmSelectBank(uint8_t bank);
void HwmReadRegister(uint8_t bank, uint8_t reg, uint8_t* out);
void HwmWriteRegister(uint8_t bank, uint8_t reg, uint8_t value);

uint8_t HwmWindowRead(uint8_t reg);
