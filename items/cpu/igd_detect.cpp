// DetectIgd (igd_detect.h): whether the host bridge has the integrated graphics enabled.
#include "igd_detect.h"

#include "../../fwaccess/debug_format.h"
#include "../hardware/access_status.h"
#include "../hardware/pci_config.h"

uint8_t IgdPresent;

namespace {

constexpr uint32_t kIgdDisabledBit = 1u << 1;  // host bridge register 0x50
constexpr uint32_t kIgdEnabledBit = 1u << 4;   // host bridge register 0x54

}  // namespace

void DetectIgd(uint8_t* present) {
  uint32_t reg50 = 0, reg54 = 0;
  const bool read50 = PciRead32(0, 0, 0, 0x50, &reg50) == kAccessSuccess;
  DebugLog("Reg50 = 0x%x.", reg50);
  const bool read54 = PciRead32(0, 0, 0, 0x54, &reg54) == kAccessSuccess;
  DebugLog("Reg54 = 0x%x.", reg54);
  *present = read50 && read54 && !(reg50 & kIgdDisabledBit) && (reg54 & kIgdEnabledBit) ? 1 : 0;
}

void ReadIgdVendorId(uint16_t* vendor) {
  PciRead16(kIgdBus, kIgdDevice, kIgdFunction, 0, vendor);
  DebugLog("IGD Present = 0x%x.", *vendor);
}
