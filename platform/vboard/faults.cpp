// Fault rules: parsing and matching.
#include "faults.h"

#include "profile.h"

namespace vboard {

// Turns JSON rules into counters that decide which calls fail. parse rejects unknown keys and zero
// counts, and add stores its result. should_fail advances the counters of the matching rules,
// while find asks the same question without changing them.
FaultRule Faults::parse(const nlohmann::json& rule) {
  ProfileNode node(rule, "");
  node.expect_object({"op", "address", "nth", "count", "params"});
  FaultRule r;
  r.op = node["op"].text();
  if (r.op.empty()) node["op"].fail("must name an operation");
  if (node.has("address")) r.address = node["address"].unsigned_value();
  if (node.has("nth")) {
    r.nth = node["nth"].unsigned_value();
    if (*r.nth == 0) node["nth"].fail("calls are counted from 1");
  }
  if (node.has("count")) {
    r.count = node["count"].unsigned_value();
    if (*r.count == 0) node["count"].fail("must be at least 1");
  }
  if (node.has("params")) {
    node["params"].expect_object();
    r.extra = rule["params"];
  }
  return r;
}

namespace {

bool Sees(const FaultRule& r, std::string_view op, uint64_t address) {
  return r.op == op && (!r.address || *r.address == address);
}

// Whether the rule fails the call it has just counted (seen already includes it).
bool Fires(const FaultRule& r) {
  uint64_t first = r.nth.value_or(1);
  if (r.seen < first) return false;
  // As a lone rule, nth 2 with count 3 fails calls 2, 3 and 4; nth 2 without count fails just call
  // 2.
  uint64_t limit = r.count ? *r.count : (r.nth ? 1 : UINT64_MAX);
  return r.fired < limit;
}

}  // namespace

bool Faults::should_fail(std::string_view op, uint64_t address) {
  if (rules_.empty()) return false;
  bool fail = false;
  for (FaultRule& r : rules_) {
    if (!Sees(r, op, address)) continue;
    ++r.seen;
    // Later matching rules still count the call, but only the first one that fires spends one of
    // its failures.
    if (!fail && Fires(r)) {
      ++r.fired;
      fail = true;
    }
  }
  return fail;
}

const FaultRule* Faults::find(std::string_view op, uint64_t address) const {
  for (const FaultRule& r : rules_) {
    if (!Sees(r, op, address)) continue;
    // Works on a copy, so the stored counters stay put.
    FaultRule next = r;
    ++next.seen;  // as if this call were counted
    if (Fires(next)) return &r;
  }
  return nullptr;
}

}  // namespace vboard
