// Group 0x11 chain head: watchdog timer. No items yet.
#include "../framework/groups.h"

ItemInitializer WatchdogGroupChain() { return {nullptr}; }
