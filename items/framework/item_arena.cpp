// The item arena. Its size is 4 MiB; test builds pass a smaller BOARDKIT_ARENA_SIZE to show
// what happens when it runs out.
#include "item_arena.h"

#ifndef BOARDKIT_ARENA_SIZE
#define BOARDKIT_ARENA_SIZE 0x400000
#endif

namespace {

constexpr uint32_t kArenaSize = BOARDKIT_ARENA_SIZE;
// Objects hold pointers; keep each one on an 8-byte boundary.
constexpr uint32_t kObjectAlignment = 8;

alignas(16) uint8_t g_arena[kArenaSize];
// Bytes handed out, including the failed request that exhausted the arena. It saturates
// rather than wrapping, so an exhausted arena stays exhausted.
uint32_t g_arena_used;

}  // namespace

void* ArenaAlloc(uint32_t size) {
  uint32_t start = g_arena_used;
  uint64_t rounded = (uint64_t(size) + kObjectAlignment - 1) & ~uint64_t(kObjectAlignment - 1);
  uint64_t end = uint64_t(start) + rounded;
  g_arena_used = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(end);
  if (end > kArenaSize) return nullptr;
  return g_arena + start;
}
