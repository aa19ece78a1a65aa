// The three host callbacks of a public item, generated per (slot array, index).
//
// The host passes nothing that identifies the item, so every item needs callbacks of its
// own: each instantiation is a distinct cdecl function that reads the item from its slot at
// the time of the call.
#pragma once

#include <cstdint>

#include "../../platform/zorva/zorva.h"
#include "base_items.h"
#include "item_calls.h"

template <auto& Slots, uint32_t I>
void BK_CDECL ItemInfoThunk(void* info) {
  Slots[I]->GetItemInfo(static_cast<ITEM_INFO*>(info));
}

template <auto& Slots, uint32_t I>
void BK_CDECL ItemGetThunk(void* status) {
  CallGetItem(Slots[I], static_cast<ITEM_STATUS*>(status));
}

template <auto& Slots, uint32_t I>
void BK_CDECL ItemSetThunk(void* status) {
  CallSetItem(Slots[I], static_cast<ITEM_STATUS*>(status));
}

// The callbacks in the order Register takes them.
struct ItemCallbacks {
  ZORVA_CALLBACK info;
  ZORVA_CALLBACK get;
  ZORVA_CALLBACK set;
};

template <auto& Slots, uint32_t I>
constexpr ItemCallbacks ThunksFor = {&ItemInfoThunk<Slots, I>, &ItemGetThunk<Slots, I>,
                                     &ItemSetThunk<Slots, I>};
