// The item arena: one zero-filled static block from which every item object comes.
//
// Nothing is returned to it. Once a request has failed every later one fails too, so when
// it runs out the failing item and all items after it are skipped.
#pragma once

#include <cstdint>

// Address of the next `size` bytes (zero-filled), or null when the arena is exhausted.
void* ArenaAlloc(uint32_t size);
