// Group 0x0B chain head: power-management options and their summary switch. No items yet.
#include "../framework/groups.h"

ItemInitializer PowerGroupChain() { return {nullptr}; }
