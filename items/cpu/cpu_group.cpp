// Group 0x03 chain head: CPU ratios, BCLK, AVX offset and voltages. No items yet.
#include "../framework/groups.h"

ItemInitializer CpuGroupChain() { return {nullptr}; }
