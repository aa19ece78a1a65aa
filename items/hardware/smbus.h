// The PCH's SMBus host controller, as the voltage and load-line items use it.
//
// The controller's I/O base is the word at PCI 0:31.4 register 0x20 with its low four bits
// cleared (SmbusFindBase, through the bus-0 part of the configuration window), found on the
// first transaction and kept in SmbusBase. A transaction claims the controller (waits up to
// 1000 ms for the in-use bit, then goes ahead anyway), runs, polls for completion up to
// 0x6000 times with a read of the delay port 0xED between polls, finishes and releases the
// controller. The waits spin on the tick count (DelayMs) or on port reads; they never sleep.
#pragma once

#include <cstdint>

// The controller's I/O base, 0 until found.
extern uint32_t SmbusBase;

constexpr uint8_t kSmbusByteData = 0x08;  // host control protocol code, bits 4:2

// The base from the configuration window, or 0 when the window cannot be mapped.
uint32_t SmbusFindBase();
// One transaction: `address` is the 7-bit address shifted left by one, bit 0 set for a read;
// `count` data bytes (1 or 2) go from or come into `data`. 0, or kAccessDeviceError for a
// NACK, a collision, a failure or no completion.
uint32_t SmbusExecute(uint32_t base, uint8_t address, uint8_t command, uint8_t protocol, uint32_t count,
                      uint8_t* data);
// Byte-data read of a device register; 0 when the transaction failed or no base was found.
uint8_t SmbusReadByte(uint8_t slave, uint8_t command);
// The same read for callers that must tell a failed read from a register holding 0: the
// status (0, or kAccessDeviceError as for a write) and the byte in `value` (0 on failure).
uint32_t SmbusReadByteChecked(uint8_t slave, uint8_t command, uint8_t* value);
// Byte-data write; kAccessDeviceError when no base was found (no port is touched then).
uint32_t SmbusWriteByte(uint8_t slave, uint8_t command, uint8_t value);
