// Fault rules: make a chosen operation fail, without special cases inside the devices.
//
// A rule names an operation ("MapPhysToLin", "AllocatePhysMemory", later device and firmware
// faults such as "flash.erase") and narrows it by address, by the n-th call, or both:
//   {"op": "MapPhysToLin", "address": "0xE0000"}      every mapping starting there fails
//   {"op": "AllocatePhysMemory", "nth": 2}             the second allocation fails
//   {"op": "flash.erase", "address": "0x564000", "count": 3}  fails the next three times
// HWAX and devices ask should_fail(op, address) at the point where the real thing could fail.
//
// Matching: a rule with "address" only sees calls at that address. "nth" counts the calls it
// sees (1-based) and fails from the n-th on, "count" times (default once); without "nth" it
// fails every call it sees, or the first "count" of them. A spent rule stays listed but never
// fires again. Device-specific parameters go in "params" (an object, kept as `extra`); any
// other key is an error, so that a misspelt rule cannot silently fail every call.
// HWAX consults "MapPhysToLin" (by address) and "AllocatePhysMemory" (no address), the
// kernel32 stand-in "LoadLibraryA" (no address).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vboard {

struct FaultRule {
  std::string op;
  std::optional<uint64_t> address;  // matches when the call's address equals it
  std::optional<uint64_t> nth;      // matches from the n-th call of op (1-based) on
  std::optional<uint64_t> count;    // fails this many times, then the rule is spent
  nlohmann::json extra;             // "params": device-specific parameters (stuck bits, ...)
  uint64_t seen = 0;                // calls of op seen so far (for nth)
  uint64_t fired = 0;
};

class Faults {
 public:
  // Parses a rule from its JSON form; throws SettingError (profile.h, a std::invalid_argument)
  // whose pointer names the bad key relative to the rule ("/nth").
  static FaultRule parse(const nlohmann::json& rule);
  void add(FaultRule rule) { rules_.push_back(std::move(rule)); }
  void clear() { rules_.clear(); }
  // True when a rule makes this call fail; counts the call for nth rules of op.
  bool should_fail(std::string_view op, uint64_t address = 0);
  // The first live rule for op that matches, for devices that need its parameters (it does
  // not count the call; should_fail does).
  const FaultRule* find(std::string_view op, uint64_t address = 0) const;
  const std::vector<FaultRule>& rules() const { return rules_; }

 private:
  std::vector<FaultRule> rules_;
};

}  // namespace vboard
