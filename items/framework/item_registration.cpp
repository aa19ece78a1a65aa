// The steps of the public and the internal item initialiser.
#include "item_catalogue.h"

#include "../../fwaccess/debug_format.h"
#include "../../platform/zorva/zorva.h"
#include "item_arena.h"

void InitializePublicItem(const ITEM_INFO& table, uint32_t size, ItemBuilder build, C_ITEM** slot,
                          const ItemCallbacks& callbacks) {
  ITEM_INFO info = table;
  DebugLog("to initialize item %08X\n", info.id);
  void* memory = ArenaAlloc(size);
  if (memory == nullptr) {
    *slot = nullptr;
    return;
  }
  C_ITEM* item = build(memory, info);
  *slot = item;
  // Constructors may have marked the item internal or adjusted its range.
  item->GetItemInfo(&info);
  if ((info.flags & ITEM_FLAG_INTERNAL) == 0) {
    DebugLog("register item %08X\n", info.id);
    Register(callbacks.info, callbacks.get, callbacks.set);
  } else {
    DebugLog("register internal item %08X\n", info.id);
  }
}

void InitializeInternalItem(const ITEM_INFO& table, uint32_t size, ItemBuilder build,
                            C_ITEM** slot) {
  void* memory = ArenaAlloc(size);
  *slot = memory != nullptr ? build(memory, table) : nullptr;
}
