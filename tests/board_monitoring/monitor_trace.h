// Reading the Super I/O traffic of a test back out of the board's trace.
//
// ChipWrites replays the port writes the way the chip decodes them: configuration writes
// as (logical device, register, value), banked writes as (bank, register, value); key,
// index, device-select and bank-select writes are the addressing, not listed. WindowReads
// tells for each hardware-monitor window read which hold of the ACPI global lock it sat in:
// a hold keeps the FACS mapped from the acquire to the release.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/vboard/devices/acpi_tables.h"
#include "platform/vboard/trace.h"

namespace monitor_test {

struct ChipWrite {
  char path;     // 'c' configuration, 'b' banked
  uint8_t unit;  // logical device or bank
  uint8_t reg;
  uint8_t value;
  bool operator==(const ChipWrite&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ChipWrite& w) {
  char text[48];
  std::snprintf(text, sizeof text, "%c(%02X,%02X)=%02X", w.path, w.unit, w.reg, w.value);
  return os << text;
}

// Configuration and banked writes, shorthand for expectations.
inline ChipWrite Cfg(uint8_t device, uint8_t reg, uint8_t value) { return {'c', device, reg, value}; }
inline ChipWrite Bank(uint8_t bank, uint8_t reg, uint8_t value) { return {'b', bank, reg, value}; }

inline uint32_t Hex(const nlohmann::json& v) { return uint32_t(std::stoul(v.get<std::string>(), nullptr, 16)); }

inline std::vector<ChipWrite> ChipWrites(const vboard::Trace& trace) {
  std::vector<ChipWrite> out;
  uint8_t config_index = 0, device = 0, hwm_index = 0, bank = 0;
  for (const vboard::TraceEvent& e : trace.events()) {
    if (e.op != "SetPortVal") continue;
    const uint32_t port = Hex(e.args["port"]);
    const uint8_t value = uint8_t(Hex(e.args["value"]));
    if (port == 0x2E) {
      config_index = value;
    } else if (port == 0x2F) {
      if (config_index == 0x07)
        device = value;
      else
        out.push_back(Cfg(device, config_index, value));
    } else if (port == 0x295) {
      hwm_index = value;
    } else if (port == 0x296) {
      if (hwm_index == 0x4E)
        bank = value & 0x0F;
      else
        out.push_back(Bank(bank, hwm_index, value));
    }
  }
  return out;
}

inline bool IsChipPort(uint32_t port) {
  return port == 0x2E || port == 0x2F || port == 0x295 || port == 0x296 || (port >= 0xA00 && port <= 0xAFF);
}

// Every port access of the chip (reads and writes), as port numbers in order.
inline std::vector<uint32_t> ChipAccesses(const vboard::Trace& trace) {
  std::vector<uint32_t> out;
  for (const vboard::TraceEvent& e : trace.events())
    if ((e.op == "SetPortVal" || e.op == "GetPortVal") && IsChipPort(Hex(e.args["port"])))
      out.push_back(Hex(e.args["port"]));
  return out;
}

struct WindowRead {
  uint32_t port;
  int hold;  // 1, 2, ... the hold it sat in; 0 outside any hold
};

inline std::vector<WindowRead> WindowReads(const vboard::Trace& trace, uint64_t facs) {
  std::vector<WindowRead> out;
  int facs_maps = 0;
  std::string open_handle;  // the FACS mapping still open, if any
  for (const vboard::TraceEvent& e : trace.events()) {
    if (e.op == "MapPhysToLin" && Hex(e.args["address"]) == facs && e.result != "0x0") {
      ++facs_maps;
      open_handle = e.result.get<std::string>();
    }
    if (e.op == "UnmapPhysicalMemory" && e.args["handle"] == open_handle) open_handle.clear();
    if (e.op == "GetPortVal") {
      const uint32_t port = Hex(e.args["port"]);
      if (port >= 0xA00 && port <= 0xAFF) out.push_back({port, open_handle.empty() ? 0 : facs_maps});
    }
  }
  return out;
}

}  // namespace monitor_test
