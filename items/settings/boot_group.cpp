// Group 0x10 chain head: boot options. No items yet.
#include "../framework/groups.h"

ItemInitializer BootGroupChain() { return {nullptr}; }
