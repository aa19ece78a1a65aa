// Item catalogues: a group's items as a constexpr table of rows, and the chain of item
// initialisers built from it.
//
// A row is an ItemRow<Class>: the item's ITEM_INFO table values, then the class's own
// arguments as the class declares them. A class that needs arguments beyond its ITEM_INFO
// declares one struct for them in its own header and names it `Args`; its constructor takes
// (const ITEM_INFO&, const Args&). The row's `args` takes exactly that type, named in the row,
// so a row that gives another class's arguments, or leaves its class's out, does not compile.
// Arguments may point to constexpr tables (a `const SomeTable*` member), which stay typed all
// the way to the constructor. A derived class inherits its base's Args; one that is built
// from other arguments declares its own.
//
//   // setup_variable_item.h: the class and its one argument struct
//   struct SetupField { uint32_t size = 0; uint32_t offset = 0; };
//   class C_NAMED_SETUP_ITEM ... {
//    public:
//     using Args = SetupField;
//     C_NAMED_SETUP_ITEM(const ITEM_INFO& info, const Args& field);
//   };
//
//   // boot_group.cpp
//   constexpr Catalogue kBootCatalogue{
//       ItemRow<C_GROUP_ITEM>{.id = GroupItemId(0x10), .flags = ITEM_FLAG_ATTR_40},
//       ItemRow<C_ENTER_SETUP_ITEM>{.id = 0x10070002, .name = "Enter Bios Setting", .step = 1,
//                                   .count = 2},
//       ItemRow<C_SETUP_ITEM>{.id = 0x10080003, .name = "Fast Boot", .count = 2,
//                             .option_texts = kFastBootTexts,
//                             .args = SetupField{.size = 1, .offset = 0x02}},
//       ...
//   };
//   C_ITEM* BootSlots[kBootCatalogue.size()];
//   ItemInitializer BootGroupChain() { return ItemChain<kBootCatalogue, BootSlots>(); }
//
// Row I is built by initialiser I into slot I; other items reach it through that slot.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "base_items.h"
#include "item_thunks.h"

// The arguments of a class that takes nothing beyond its ITEM_INFO.
struct NoArgs {};

// A class's arguments in its row: given there, never defaulted.
template <class A>
struct RowArgs {
  constexpr RowArgs(const A& given) : value(given) {}
  A value;
};

template <class T>
struct ItemArgsOf {
  using Type = NoArgs;
  using Field = NoArgs;
};
template <class T>
  requires requires { typename T::Args; }
struct ItemArgsOf<T> {
  using Type = typename T::Args;
  using Field = RowArgs<Type>;
};

// One catalogue row of class T: the item's ITEM_INFO table values and T's arguments.
template <class T>
struct ItemRow {
  using Class = T;
  using Args = typename ItemArgsOf<T>::Type;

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
  typename ItemArgsOf<T>::Field args = {};
  // Built by the short internal initialiser: ITEM_INFO holds only the id, nothing is
  // logged, read back or registered. Items that other items use only.
  bool internal = false;

  constexpr ITEM_INFO TableInfo() const {
    if (internal) return {id, nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0};
    return {id,   name,  flags,        default_value, minimum,
            step, count, option_texts, low_limit,     high_limit};
  }
};

// A catalogue: rows of different classes in their order, reached by index at compile time.
template <class... Rows>
struct Catalogue;

template <>
struct Catalogue<> {
  static constexpr uint32_t size() { return 0; }
};

template <class First, class... Rest>
struct Catalogue<First, Rest...> {
  constexpr Catalogue(const First& first_row, const Rest&... rest_rows)
      : first(first_row), rest(rest_rows...) {}

  static constexpr uint32_t size() { return 1 + sizeof...(Rest); }

  template <uint32_t I>
  constexpr const auto& Row() const {
    if constexpr (I == 0)
      return first;
    else
      return rest.template Row<I - 1>();
  }

  First first;
  Catalogue<Rest...> rest;
};

template <class... Rows>
Catalogue(const Rows&...) -> Catalogue<Rows...>;

// Constructs row I's class in `memory` from the ITEM_INFO and the row's arguments.
template <const auto& Rows, uint32_t I>
C_ITEM* BuildRow(void* memory, const ITEM_INFO& info) {
  constexpr const auto& row = Rows.template Row<I>();
  using T = typename std::remove_cvref_t<decltype(row)>::Class;
  if constexpr (requires { typename T::Args; }) {
    static_assert(requires { T(info, row.args.value); },
                  "a class with Args is constructed from (ITEM_INFO, Args)");
    return new (memory) T(info, row.args.value);
  } else {
    return new (memory) T(info);
  }
}

using ItemBuilder = C_ITEM* (*)(void* memory, const ITEM_INFO& info);

// An item initialiser builds one item and returns the next initialiser of its chain, or
// one whose `run` is null after the group's last item.
struct ItemInitializer {
  ItemInitializer (*run)();
};

// The steps every initialiser follows; the chain template below supplies the row's table
// values, its class's size and builder, the slot and the item's callbacks.
void InitializePublicItem(const ITEM_INFO& table, uint32_t size, ItemBuilder build, C_ITEM** slot,
                          const ItemCallbacks& callbacks);
void InitializeInternalItem(const ITEM_INFO& table, uint32_t size, ItemBuilder build,
                            C_ITEM** slot);

template <const auto& Rows, auto& Slots, uint32_t I>
ItemInitializer ItemChainStep() {
  constexpr const auto& row = Rows.template Row<I>();
  using T = typename std::remove_cvref_t<decltype(row)>::Class;
  static constexpr ITEM_INFO kTable = row.TableInfo();
  if constexpr (row.internal)
    InitializeInternalItem(kTable, sizeof(T), &BuildRow<Rows, I>, &Slots[I]);
  else
    InitializePublicItem(kTable, sizeof(T), &BuildRow<Rows, I>, &Slots[I], ThunksFor<Slots, I>);
  if constexpr (I + 1 < Rows.size())
    return {&ItemChainStep<Rows, Slots, I + 1>};
  else
    return {nullptr};
}

// The first initialiser of a catalogue's chain.
template <const auto& Rows, auto& Slots>
ItemInitializer ItemChain() {
  static_assert(Rows.size() == sizeof(Slots) / sizeof(Slots[0]), "one slot per catalogue row");
#if defined(BOARDKIT_CATALOGUE_TABLES_ONLY)
  // The item reference (tools/itemref) compiles a group's source for its table alone: there
  // the chain builds nothing, so no item class, registration or thunk is linked.
  return {nullptr};
#else
  return {&ItemChainStep<Rows, Slots, 0>};
#endif
}
