// Group 0x06 chain head: hardware-monitor sensor readings. No items yet.
#include "../framework/groups.h"

ItemInitializer SensorGroupChain() { return {nullptr}; }
