// Group 0x04 chain head: fan control. No items yet.
#include "../framework/groups.h"

ItemInitializer FanGroupChain() { return {nullptr}; }
