// The list of memfd holders and the fork handler that unshares them.
#include "memfd_holders.h"

#include <algorithm>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace vboard::memfd_holders {

namespace {

using Entry = std::pair<const void*, void (*)(void*)>;

// Never destroyed: a board kept in a static outlives any other static.
std::vector<Entry>& List() {
  static std::vector<Entry>* all = new std::vector<Entry>;
  return *all;
}

#if defined(__linux__)
// The child of a fork runs alone: the list is not locked (a thread of the parent may have
// held the lock at the fork).
void UnshareAllInChild() {
  for (const Entry& e : List()) e.second(const_cast<void*>(e.first));
}
#endif

}  // namespace

std::mutex& Lock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

void Join(void* holder, void (*unshare)(void* holder)) {
#if defined(__linux__)
  static std::once_flag at_fork;
  std::call_once(at_fork, [] { ::pthread_atfork(nullptr, nullptr, &UnshareAllInChild); });
#endif
  std::lock_guard<std::mutex> hold(Lock());
  List().emplace_back(holder, unshare);
}

void Leave(const void* holder) {
  std::lock_guard<std::mutex> hold(Lock());
  auto& all = List();
  all.erase(std::remove_if(all.begin(), all.end(), [holder](const Entry& e) { return e.first == holder; }), all.end());
}

bool Listed(const void* holder) {
  const auto& all = List();
  return std::any_of(all.begin(), all.end(), [holder](const Entry& e) { return e.first == holder; });
}

}  // namespace vboard::memfd_holders
