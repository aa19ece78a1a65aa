// The board's trace: every HWAX call with its arguments and result, every debug-output line,
// and notable firmware events, in order. Tests read the events; the tools write them as JSON
// lines (docs/board-profile.md, "Trace").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vboard {

struct TraceEvent {
  uint64_t seq = 0;
  uint64_t time_ms = 0;   // virtual clock
  std::string kind;       // "hwax", "debug", "kernel32", "firmware"
  std::string op;         // "MapPhysToLin", "SetPortVal", "OutputDebugStringA", "smi", ...
  nlohmann::json args;    // object: named arguments
  nlohmann::json result;  // result value, or null
};

class Trace {
 public:
  void record(std::string kind, std::string op, nlohmann::json args,
              nlohmann::json result = nullptr, uint64_t time_ms = 0);
  const std::vector<TraceEvent>& events() const { return events_; }
  void clear() { events_.clear(); }
  // Events whose op equals `op`.
  std::vector<TraceEvent> of(const std::string& op) const;
  std::string json_lines() const;
  static nlohmann::json to_json(const TraceEvent& e);
  // Off for long runs that do not need it (the flash tool without --trace).
  void set_enabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }

 private:
  std::vector<TraceEvent> events_;
  uint64_t next_seq_ = 0;
  bool enabled_ = true;
};

}  // namespace vboard
