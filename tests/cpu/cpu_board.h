// Boards for the CPU item tests: the built-in board with a changed processor or variables,
// and what the plug-in left on it (MSRs, mailbox commands, variable fields).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/vboard/board.h"
#include "platform/vboard/devices/processor.h"
#include "platform/vboard/devices/variable_store.h"
#include "platform/vboard/profile.h"
#include "platform/vboard/profile_source.h"

namespace cpu_test {

using nlohmann::json;

inline const vboard::Guid kOcmrGuid = vboard::parse_guid("A3A3B874-7636-4182-BA1E-F52C584494E3");
inline constexpr const char* kSettings = "VARSTORE_OCMR_SETTINGS_NAME";
inline constexpr const char* kApData = "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";

// The built-in variables with `hex` written at `offset` of the named variable.
struct VariableBytes {
  const char* name;
  uint32_t offset;
  const char* hex;
};

inline json VariablesWith(const std::vector<VariableBytes>& changes, json patch = json::object()) {
  json vars = vboard::DefaultProfile()["variables"];
  for (const VariableBytes& c : changes)
    for (json& v : vars)
      if (v["name"] == c.name) v["bytes"].push_back({{"offset", vboard::HexText(c.offset)}, {"hex", c.hex}});
  patch["variables"] = vars;
  return patch;
}

inline uint64_t Msr(vboard::Board& b, uint32_t index) { return b.find<vboard::Processor>()->msr(index); }

inline uint8_t Field(vboard::Board& b, const char* variable, uint32_t offset) {
  return b.find<vboard::VariableStoreApi>()->get(variable, kOcmrGuid)->data.at(offset);
}

// The decoded text of every mailbox command, in order.
inline std::vector<std::string> MailboxCommands(vboard::Board& b) {
  std::vector<std::string> out;
  for (const vboard::TraceEvent& e : b.trace().of("oc_mailbox"))
    out.push_back(e.args.contains("text") ? e.args["text"].get<std::string>() : e.args.dump());
  return out;
}

// A fault rule for a read-then-write of the voltage/frequency settings: the mailbox's reads
// while it answers the read command 0x10 (the wait's, then the two read-backs) are fine;
// from the next one on, the wait before the write of 0x11 sees busy for all its 1000 polls,
// so that write times out and nothing reaches the processor. Add it after the plug-in is
// loaded.
inline json BusyBeforeTheWrite() { return {{"op", "oc_mailbox.busy"}, {"address", "0x10"}, {"nth", 4}, {"count", 1000}}; }

// The domain's settings in the processor's mailbox model, in millivolts where they are
// voltages: max ratio, target, mode, offset.
struct DomainSettings {
  int max_ratio, target_mv, mode, offset_mv;
  bool operator==(const DomainSettings&) const = default;
};
inline DomainSettings Domain(vboard::Board& b, uint8_t domain) {
  const auto& d = b.find<vboard::Processor>()->mailbox().state().domains.at(domain);
  return {d.max_ratio, vboard::OcMailboxModel::ToMillivolts(d.target), d.mode, vboard::OcMailboxModel::ToMillivolts(d.offset)};
}
inline std::ostream& operator<<(std::ostream& out, const DomainSettings& d) {
  return out << "ratio " << d.max_ratio << " target " << d.target_mv << " mode " << d.mode << " offset " << d.offset_mv;
}

inline size_t MsrWrites(vboard::Board& b, const char* index) {
  size_t n = 0;
  for (const vboard::TraceEvent& e : b.trace().of("HWAX_WriteMSR"))
    if (e.args["index"] == index) ++n;
  return n;
}

}  // namespace cpu_test
