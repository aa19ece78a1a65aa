// The ids of a catalogue's rows as a plain array, for items that reach other items of their
// group by id at run time (CatalogueSlot answers the slot of an id, null when it has none).
#pragma once

#include <cstdint>
#include <utility>

#include "item_catalogue.h"

template <uint32_t N>
struct CatalogueIdList {
  uint32_t id[N];
};

template <const auto& Rows, uint32_t... I>
constexpr CatalogueIdList<sizeof...(I)> CatalogueIdsOf(std::integer_sequence<uint32_t, I...>) {
  return {{Rows.template Row<I>().id...}};
}

template <const auto& Rows>
constexpr auto CatalogueIds() {
  return CatalogueIdsOf<Rows>(std::make_integer_sequence<uint32_t, Rows.size()>());
}

template <uint32_t N>
C_ITEM* CatalogueSlot(const CatalogueIdList<N>& ids, C_ITEM* const (&slots)[N], uint32_t id) {
  for (uint32_t i = 0; i < N; ++i)
    if (ids.id[i] == id) return slots[i];
  return nullptr;
}
