// The board's trace: every HWAX call with its arguments and result, every debug-output line,
// and notable firmware events, in order. Tests read the events; the tools write them as JSON
// lines (docs/board-profile.md, "Trace").
//
// Hot callers (HWAX, a flash run makes some 100k calls) record through a static TraceShape
// and plain integers: that stores a few words per event, and the JSON form is only built
// when someone reads events(). Everyone else records JSON directly. When the trace is
// disabled both forms return at once; callers that build JSON arguments should test
// enabled() first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vboard {

class Clock;

struct TraceEvent {
  uint64_t seq = 0;
  uint64_t time_ms = 0;   // virtual clock
  std::string kind;       // "hwax", "debug", "kernel32", "firmware"
  std::string op;         // "MapPhysToLin", "SetPortVal", "OutputDebugStringA", "smi", ...
  nlohmann::json args;    // object: named arguments
  nlohmann::json result;  // result value, or null
  bool failed = false;    // the operation failed (no region, a fault rule, a bad argument)
};

// The fixed form of a hot event. All texts are string literals (kept by pointer).
struct TraceShape {
  const char* kind;
  const char* op;
  uint8_t arg_count;
  const char* arg_names[10];
  uint16_t hex_args;  // bit i set: argument i is written as hex text
  bool has_result;
  bool result_hex;
};

class Trace {
 public:
  // The clock that stamps events recorded with time_ms 0 (the board sets its own).
  void set_clock(const Clock* clock) { clock_ = clock; }

  void record(std::string kind, std::string op, nlohmann::json args,
              nlohmann::json result = nullptr, uint64_t time_ms = 0);
  // As record(), marked failed.
  void record_failed(std::string kind, std::string op, nlohmann::json args,
                     nlohmann::json result = nullptr);
  // Fast path: `args` has shape.arg_count values. Returns the event's position, for
  // complete(); kNone when the trace is off.
  size_t record(const TraceShape& shape, std::initializer_list<uint64_t> args, uint64_t result,
                bool failed = false);
  // Sets the result of a fast event recorded before the operation ran, so that a driver
  // call comes before the device events it causes and still shows what it returned.
  void complete(size_t position, uint64_t result, bool failed = false);
  static constexpr size_t kNone = SIZE_MAX;

  // All events so far, in order (builds the JSON form of fast events not yet read).
  const std::vector<TraceEvent>& events() const;
  size_t size() const { return packed_.size(); }
  void clear();
  // Events whose op equals `op`.
  std::vector<TraceEvent> of(const std::string& op) const;
  std::string json_lines() const;
  static nlohmann::json to_json(const TraceEvent& e);
  // Off for long runs that do not need it (the flash tool without --trace).
  void set_enabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }

 private:
  struct Packed {
    const TraceShape* shape;  // null: a JSON event in json_events_[index]
    uint64_t seq;
    uint64_t time_ms;
    uint64_t result;
    uint32_t index;  // first argument in args_, or the JSON event's index
    bool failed;
  };
  uint64_t stamp(uint64_t time_ms) const;
  void materialize() const;

  std::vector<Packed> packed_;
  std::vector<uint64_t> args_;
  mutable std::vector<TraceEvent> json_events_;  // JSON-recorded events, moved out once read
  mutable std::vector<TraceEvent> events_;       // the JSON form of packed_[0, events_.size())
  const Clock* clock_ = nullptr;
  uint64_t next_seq_ = 0;
  bool enabled_ = true;
};

}  // namespace vboard
