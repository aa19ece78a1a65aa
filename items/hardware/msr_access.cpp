// MSRs travel to and from the driver as 8 bytes, low dword first.
#include "msr_access.h"

#include "../../platform/hwax/hwax.h"

uint64_t ReadMsr(uint32_t index) {
  uint32_t halves[2] = {0, 0};
  HWAX_ReadMSR(index, halves);
  return uint64_t{halves[1]} << 32 | halves[0];
}

void WriteMsr(uint32_t index, uint64_t value) {
  uint32_t halves[2] = {uint32_t(value), uint32_t(value >> 32)};
  HWAX_WriteMSR(index, halves);
}
