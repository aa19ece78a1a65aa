// Item catalogues: a group's items as a constexpr table of rows, and the chain of item
// initialisers built from it.
//
// A group file defines its catalogue and a slot array of the same length, and its chain
// head returns ItemChain<Catalogue, Slots>():
//
//   C_ITEM* BootSlots[4];
//   constexpr ItemRow kBootCatalogue[] = {
//       {.id = GroupItemId(0x10), .flags = ITEM_FLAG_ATTR_40, .kind = KindOf<C_GROUP_ITEM>},
//       {.id = 0x10080001, .name = "Fast Boot", .count = 2, .option_texts = kFastBootTexts,
//        .kind = KindOf<C_SETUP_ITEM>, .args = {.word = {1, 0x12}}},
//       ...
//   };
//   ItemInitializer BootGroupChain() { return ItemChain<kBootCatalogue, BootSlots>(); }
//
// Row I is built by initialiser I into slot I; other items reach it through that slot.
// A row's class is constructed from the row's ITEM_INFO and, depending on the constructors
// it has, from the row's args (see BuildItem).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "base_items.h"
#include "item_thunks.h"

// Class arguments beyond the ITEM_INFO: 32-bit words in constructor order (a constant, a
// field size and offset, ...) and a pointer to a class-specific constexpr description.
struct ItemArgs {
  uint32_t word[4] = {};
  const void* detail = nullptr;
};

// Constructs the row's class in `memory`. The first constructor form the class has wins:
//   T(info, const T::Args&)          when T declares Args; `detail` points to one
//   T(info, const ItemArgs&)
//   T(info, word0, word1, word2, word3), T(info, word0, word1, word2), ...
//   T(info)
template <class T>
C_ITEM* BuildItem(void* memory, const ITEM_INFO& info, const ItemArgs& args) {
  const uint32_t* w = args.word;
  if constexpr (requires { typename T::Args; })
    return new (memory) T(info, *static_cast<const typename T::Args*>(args.detail));
  else if constexpr (requires { T(info, args); })
    return new (memory) T(info, args);
  else if constexpr (requires { T(info, w[0], w[1], w[2], w[3]); })
    return new (memory) T(info, w[0], w[1], w[2], w[3]);
  else if constexpr (requires { T(info, w[0], w[1], w[2]); })
    return new (memory) T(info, w[0], w[1], w[2]);
  else if constexpr (requires { T(info, w[0], w[1]); })
    return new (memory) T(info, w[0], w[1]);
  else if constexpr (requires { T(info, w[0]); })
    return new (memory) T(info, w[0]);
  else
    return new (memory) T(info);
}

// An item class as the catalogue needs it: how much arena it takes and how to build it.
struct ItemKind {
  uint32_t size = 0;
  C_ITEM* (*build)(void* memory, const ITEM_INFO& info, const ItemArgs& args) = nullptr;
};

template <class T>
constexpr ItemKind KindOf = {uint32_t(sizeof(T)), &BuildItem<T>};

// One catalogue row: the item's ITEM_INFO table values, its class and class arguments.
struct ItemRow {
  uint32_t id = 0;
  const char* name = nullptr;
  uint32_t flags = 0;
  uint32_t default_value = 0;
  uint32_t minimum = 0;
  uint32_t step = 0;
  uint32_t count = 0;
  const char* const* option_texts = nullptr;
  uint32_t low_limit = 0;
  uint32_t high_limit = 0;
  ItemKind kind = {};
  ItemArgs args = {};
  // Built by the short internal initialiser: ITEM_INFO holds only the id, nothing is
  // logged, read back or registered. Items that other items use only.
  bool internal = false;
};

// An item initialiser builds one item and returns the next initialiser of its chain, or
// one whose `run` is null after the group's last item.
struct ItemInitializer {
  ItemInitializer (*run)();
};

// The steps every initialiser follows; the chain template below supplies row, slot and the
// item's callbacks.
void InitializePublicItem(const ItemRow& row, C_ITEM** slot, const ItemCallbacks& callbacks);
void InitializeInternalItem(const ItemRow& row, C_ITEM** slot);

template <const auto& Catalogue, auto& Slots, uint32_t I>
ItemInitializer ItemChainStep() {
  constexpr uint32_t kCount = sizeof(Catalogue) / sizeof(Catalogue[0]);
  if constexpr (Catalogue[I].internal)
    InitializeInternalItem(Catalogue[I], &Slots[I]);
  else
    InitializePublicItem(Catalogue[I], &Slots[I], ThunksFor<Slots, I>);
  if constexpr (I + 1 < kCount)
    return {&ItemChainStep<Catalogue, Slots, I + 1>};
  else
    return {nullptr};
}

// The first initialiser of a catalogue's chain.
template <const auto& Catalogue, auto& Slots>
ItemInitializer ItemChain() {
  static_assert(sizeof(Catalogue) / sizeof(Catalogue[0]) == sizeof(Slots) / sizeof(Slots[0]),
                "one slot per catalogue row");
  return {&ItemChainStep<Catalogue, Slots, 0>};
}
