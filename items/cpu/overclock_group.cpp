// Group 0x09 chain head: overclocking mode and load-line calibration. No items yet.
#include "../framework/groups.h"

ItemInitializer OverclockGroupChain() { return {nullptr}; }
