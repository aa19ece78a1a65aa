// PCI configuration reads and writes (pci_config.h) through the memory-mapped window at
// 0xC0000000.
#include "pci_config.h"

#include "access_status.h"
#include "physical_access.h"

namespace {

uint32_t PassOn(uint32_t status) { return status == kAccessSuccess ? kAccessSuccess : kAccessInvalidParameter; }

}  // namespace

uint32_t PciRead8(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg, uint8_t* out) {
  return PassOn(MmioRead8(PciConfigAddress(bus, device, function, reg), out));
}
uint32_t PciRead16(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg, uint16_t* out) {
  return PassOn(MmioRead16(PciConfigAddress(bus, device, function, reg), out));
}
uint32_t PciRead32(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg, uint32_t* out) {
  return PassOn(MmioRead32(PciConfigAddress(bus, device, function, reg), out));
}
uint32_t PciWrite8(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg, uint8_t value) {
  return PassOn(MmioWrite8(PciConfigAddress(bus, device, function, reg), value));
}
uint32_t PciWrite16(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg, uint16_t value) {
  return PassOn(MmioWrite16(PciConfigAddress(bus, device, function, reg), value));
}
uint32_t PciWrite32(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg, uint32_t value) {
  return PassOn(MmioWrite32(PciConfigAddress(bus, device, function, reg), value));
}
