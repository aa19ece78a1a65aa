// DelayMs (delay.h): the millisecond wait of the mailbox and SMBus layers, spinning on
// GetTickCount.
#include "delay.h"

#include "../../platform/kernel32/kernel32.h"

void DelayMs(uint32_t ms) {
  const uint32_t start = GetTickCount();
  while (GetTickCount() - start <= ms) {
  }
}
