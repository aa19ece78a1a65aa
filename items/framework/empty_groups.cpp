// The three group initialisers whose chains hold no items.
#include "groups.h"

ItemInitializer EmptyGroupChain4() { return {nullptr}; }
ItemInitializer EmptyGroupChain11() { return {nullptr}; }
ItemInitializer EmptyGroupChain12() { return {nullptr}; }
