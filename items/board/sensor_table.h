// The hardware-monitor sensor table: each sensor item's id with its window register and the
// divider in front of a voltage input, read out of the group's catalogue rows at compile
// time (sensor_catalogue.h), so that there is one row per sensor and nothing to keep in step.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "sensor_catalogue.h"

struct HwmSensorRow {
  uint32_t id;
  uint8_t reg;  // fans: the speed's high byte; reg + 1 holds the low byte
  uint32_t r1;
  uint32_t r2;
  uint32_t voff;
  uint8_t enable;
};

namespace sensor_rows {

template <uint32_t I>
constexpr bool IsSensorRow() {
  using Row = std::remove_cvref_t<decltype(kSensorCatalogue.template Row<I>())>;
  return std::is_same_v<typename Row::Args, HwmSensor>;
}

template <uint32_t... I>
constexpr uint32_t SensorRowCount(std::integer_sequence<uint32_t, I...>) {
  return (0u + ... + (IsSensorRow<I>() ? 1u : 0u));
}

inline constexpr uint32_t kSensorRows =
    SensorRowCount(std::make_integer_sequence<uint32_t, kSensorCatalogue.size()>());

template <uint32_t I>
constexpr void AddSensorRow(HwmSensorRow* table, uint32_t* next) {
  if constexpr (IsSensorRow<I>()) {
    const auto& row = kSensorCatalogue.template Row<I>();
    const HwmSensor& s = row.args.value;
    table[(*next)++] = {row.id, s.reg.value, s.divider.r1, s.divider.r2, s.divider.voff, s.enable};
  }
}

struct SensorTable {
  HwmSensorRow rows[kSensorRows];
};

template <uint32_t... I>
constexpr SensorTable BuildSensorTable(std::integer_sequence<uint32_t, I...>) {
  SensorTable table{};
  uint32_t next = 0;
  (AddSensorRow<I>(table.rows, &next), ...);
  return table;
}

inline constexpr SensorTable kSensorTable =
    BuildSensorTable(std::make_integer_sequence<uint32_t, kSensorCatalogue.size()>());

}  // namespace sensor_rows

inline constexpr const auto& HwmSensorTable = sensor_rows::kSensorTable.rows;

namespace sensor_rows {

constexpr bool SameName(const char* a, const char* b) {
  if (!a || !b) return false;
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

template <uint32_t... I>
consteval uint32_t IdOfName(const char* name, std::integer_sequence<uint32_t, I...>) {
  uint32_t id = 0;
  ((IsSensorRow<I>() && SameName(kSensorCatalogue.template Row<I>().name, name)
        ? void(id = kSensorCatalogue.template Row<I>().id)
        : void()),
   ...);
  return id;
}

void NoSensorOfThatName();  // never defined: naming a sensor the catalogue lacks does not compile

}  // namespace sensor_rows

// The item id of the catalogue's sensor named `name`, at compile time.
consteval uint32_t SensorItemId(const char* name) {
  const uint32_t id =
      sensor_rows::IdOfName(name, std::make_integer_sequence<uint32_t, kSensorCatalogue.size()>());
  if (id == 0) sensor_rows::NoSensorOfThatName();
  return id;
}

// The row for `id`, or null.
constexpr const HwmSensorRow* FindSensorRow(uint32_t id) {
  for (const HwmSensorRow& row : HwmSensorTable)
    if (row.id == id) return &row;
  return nullptr;
}

static_assert([] {
  for (const HwmSensorRow& row : HwmSensorTable)
    if ((row.r1 != 0 || row.r2 != 0) && row.r2 == 0) return false;
  return true;
}(), "a divider with R1 needs R2");
