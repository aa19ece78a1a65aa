// The process entry and the group initialisers it runs.
#include "entry.h"

#include "groups.h"

namespace {

using ChainHead = ItemInitializer (*)();

constexpr ChainHead kGroupChains[] = {
    InfoGroupChain,      CpuGroupChain,     FanGroupChain,      EmptyGroupChain4,
    SensorGroupChain,    OverclockGroupChain, PowerGroupChain,  GraphicsGroupChain,
    BootGroupChain,      WatchdogGroupChain, EmptyGroupChain11, EmptyGroupChain12,
};
static_assert(sizeof(kGroupChains) / sizeof(kGroupChains[0]) == 12, "twelve group initialisers");

void RunGroup(ChainHead head) {
  // Each run hands back the next initialiser, and a null `run` ends the chain. An empty group's
  // head is already null, so nothing runs for it.
  for (ItemInitializer init = head(); init.run != nullptr; init = init.run()) {
  }
}

}  // namespace

extern "C" int BK_STDCALL BoardItemsEntry(void*, uint32_t reason, void*) {
  if (reason == kReasonProcessAttach) {
    for (ChainHead head : kGroupChains) RunGroup(head);
  }
  // Windows treats 0 from a process attach as a failed load and would unload the DLL.
  return 1;
}
