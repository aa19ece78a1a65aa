// Group 0x0E chain head: graphics ratio, voltage and load-line. No items yet.
#include "../framework/groups.h"

ItemInitializer GraphicsGroupChain() { return {nullptr}; }
