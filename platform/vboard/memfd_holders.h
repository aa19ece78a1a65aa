// The board's bytes kept in a memfd (the flash cells, the BIOS's spill buffer) would be
// shared with the child of a fork, which must never write into its parent's board (nor the
// parent into the child's). Each holder is listed here while it holds a memfd; in the child,
// every listed holder's unshare runs (it moves to a memfd of its own) before fork() returns.
#pragma once

#include <mutex>

namespace vboard::memfd_holders {

// Guards the list, and what a holder keeps beside its memfd that its unshare walks.
std::mutex& Lock();

// Join takes the lock; leaving an unlisted holder does nothing.
void Join(void* holder, void (*unshare)(void* holder));
void Leave(const void* holder);

// Whether `holder` is listed (still exists); the caller holds Lock().
bool Listed(const void* holder);

}  // namespace vboard::memfd_holders
