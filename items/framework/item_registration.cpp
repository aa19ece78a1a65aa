// The steps of the public and the internal item initialiser.
#include "item_catalogue.h"

#include "../../fwaccess/debug_format.h"
#include "../../platform/zorva/zorva.h"
#include "item_arena.h"

namespace {

ITEM_INFO TableInfo(const ItemRow& row) {
  ITEM_INFO info;
  info.id = row.id;
  info.name = row.name;
  info.flags = row.flags;
  info.default_value = row.default_value;
  info.minimum = row.minimum;
  info.step = row.step;
  info.count = row.count;
  info.option_texts = row.option_texts;
  info.low_limit = row.low_limit;
  info.high_limit = row.high_limit;
  return info;
}

}  // namespace

void InitializePublicItem(const ItemRow& row, C_ITEM** slot, const ItemCallbacks& callbacks) {
  ITEM_INFO info = TableInfo(row);
  DebugLog("to initialize item %08X\n", info.id);
  void* memory = ArenaAlloc(row.kind.size);
  if (memory == nullptr) {
    *slot = nullptr;
    return;
  }
  C_ITEM* item = row.kind.build(memory, info, row.args);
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

void InitializeInternalItem(const ItemRow& row, C_ITEM** slot) {
  ITEM_INFO info = {};
  info.id = row.id;
  void* memory = ArenaAlloc(row.kind.size);
  *slot = memory != nullptr ? row.kind.build(memory, info, row.args) : nullptr;
}
