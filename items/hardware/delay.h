// Millisecond delay for the overclocking mailbox and the SMBus layer.
//
// DelayMs spins on GetTickCount until more than `ms` milliseconds have passed (unsigned
// difference, so the counter's wrap does not lengthen the wait); it never sleeps. Its
// resolution is the tick count's.
#pragma once

#include <cstdint>

void DelayMs(uint32_t ms);
