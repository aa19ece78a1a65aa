// The overclocking mailbox model (oc_mailbox_model.h) that the processor device runs behind
// MSR 0x150.
#include "oc_mailbox_model.h"

#include <cstdio>

#include "../board.h"
#include "../profile.h"

namespace vboard {

namespace {

// Runs mailbox commands against per-domain state and hands back their answers through a single
// 64-bit register. write() decodes a command, lets run() apply it at once and stores the finished
// answer in register_; read() hides that answer behind request_ with the busy bit until the board
// clock reaches busy_until_. Fault rules can reject a command, keep the mailbox busy or make the
// answer flicker. reset() installs the domains, and with an empty domain map the per-domain
// commands answer kUnknownDomain.
constexpr uint64_t kRunBusy = uint64_t{1} << 63;
// A flickering answer changes every bit but the busy bit, so both halves disagree; or only
// the bits of one half.
constexpr uint64_t kFlicker = ~kRunBusy;
constexpr uint64_t kFlickerLow = 0xFFFFFFFF;
// The busy bit stays out of this mask too, so a flickering answer is never mistaken for a busy
// mailbox.
constexpr uint64_t kFlickerHigh = kFlicker & ~kFlickerLow;

// Falls back to flipping both halves when there is no rule, no "half" parameter or an unrecognised
// value.
uint64_t FlickerOf(const FaultRule* rule) {
  if (!rule || !rule->extra.is_object() || !rule->extra.contains("half")) return kFlicker;
  const nlohmann::json& half = rule->extra["half"];
  if (half == "low") return kFlickerLow;
  if (half == "high") return kFlickerHigh;
  return kFlicker;
}

}  // namespace

// Rounds on the magnitude and restores the sign afterwards, because integer division truncates
// toward zero and adding half to a negative number would round it wrongly. 100 units give 100512 /
// 1024 = 98 mV, and -100 give -98.
int32_t OcMailboxModel::ToMillivolts(int32_t units) {
  const int32_t magnitude = units < 0 ? -units : units;
  const int32_t mv = (magnitude * 1000 + 512) / 1024;
  return units < 0 ? -mv : mv;
}

// Inverse of ToMillivolts() with the same sign handling. A unit is slightly smaller than a
// millivolt, so converting units to millivolts and back may not return the start: 21 units become
// 21 mV, which become 22 units.
int32_t OcMailboxModel::ToUnits(int32_t millivolts) {
  const int32_t magnitude = millivolts < 0 ? -millivolts : millivolts;
  const int32_t units = (magnitude * 1024 + 500) / 1000;
  return millivolts < 0 ? -units : units;
}

// The masks keep an oversized field from spilling into its neighbour. A negative offset is cut to
// 11 bits: -51 becomes 0x7CD in bits 31:21.
uint32_t OcMailboxModel::VfWord(const Domain& d) {
  return uint32_t(d.max_ratio) | uint32_t(d.target & 0xFFF) << 8 | uint32_t(d.mode & 1) << 20 |
         (uint32_t(d.offset) & 0x7FF) << 21;
}

void OcMailboxModel::SetVfWord(Domain& d, uint32_t word) {
  d.max_ratio = uint8_t(word);
  d.target = uint16_t((word >> 8) & 0xFFF);
  d.mode = uint8_t((word >> 20) & 1);
  const int32_t field = int32_t(word >> 21);
  // Sign-extends the 11-bit field: 0x7CD has bit 10 set, so 1997 - 2048 gives -51.
  d.offset = int16_t(field & 0x400 ? field - 0x800 : field);
}

// flicker_ needs no clearing, since read() uses it only while disagree_ is set and write() assigns
// both together.
void OcMailboxModel::reset(const State& state, uint64_t busy_ms) {
  state_ = state;
  busy_ms_ = busy_ms;
  register_ = 0;
  request_ = 0;
  busy_until_ = 0;
  disagree_ = false;
  flip_ = false;
}

uint64_t OcMailboxModel::read() {
  const bool working = board_.clock().now() < busy_until_;
  // The fault is consulted only once the command's own busy time is over, and it is matched on the
  // command number held in request_.
  if (working || board_.faults().should_fail("oc_mailbox.busy", uint8_t(request_ >> 32))) return request_ | kRunBusy;
  if (!disagree_) return register_;
  // write() clears flip_, so the first idle read of a disagreeing answer flickers and the next one
  // returns the real value.
  flip_ = !flip_;
  return flip_ ? register_ ^ flicker_ : register_;
}

void OcMailboxModel::write(uint64_t value) {
  const uint8_t command = uint8_t(value >> 32);
  const uint8_t domain = uint8_t(value >> 40);
  const uint8_t sub_index = uint8_t(value >> 48);
  const uint32_t data = uint32_t(value);
  Trace& trace = board_.trace();
  // Without bit 63 nothing runs; the value simply replaces the stored answer.
  if (!(value & kRunBusy)) {
    register_ = value;
    return;
  }
  // A command arriving during the busy time is dropped whole, which leaves the running command and
  // its answer intact.
  if (board_.clock().now() < busy_until_) {
    if (trace.enabled())
      trace.record("firmware", "oc_mailbox", {{"command", HexByteText(command)}, {"ignored", "the mailbox is busy"}});
    return;
  }

  uint32_t completion = 0;
  std::string text = "command " + HexByteText(command);
  uint32_t result = 0;
  uint32_t reject_code = kUnknownCommand;
  // The rule is looked up for its parameters before should_fail() decides whether it fires. The
  // code is cut to 8 bits because a larger one would run into the domain field of the answer.
  if (const FaultRule* rule = board_.faults().find("oc_mailbox.reject", command);
      rule && rule->extra.is_object() && rule->extra.contains("code"))
    reject_code = static_cast<uint32_t>(ParseUnsigned(rule->extra["code"]) & 0xFF);
  // A rejected command never reaches run(), so state_ is unchanged and the result stays 0.
  if (board_.faults().should_fail("oc_mailbox.reject", command)) {
    completion = reject_code;
    text += " domain " + std::to_string(domain) + " rejected with " + HexByteText(completion);
  } else {
    result = run(command, domain, data, &completion, &text);
  }
  flicker_ = FlickerOf(board_.faults().find("oc_mailbox.disagree", command));
  disagree_ = board_.faults().should_fail("oc_mailbox.disagree", command);
  flip_ = false;
  request_ = value & ~kRunBusy;
  // Sub-index and domain are echoed, while the completion code takes the place of the command.
  // 0x8000051000000000 on a processor without domain 5 answers 0x0000050200000000.
  register_ = uint64_t(sub_index) << 48 | uint64_t(domain) << 40 | uint64_t(completion) << 32 | result;
  // With busy_ms_ at 0 the answer can be read immediately, as the comparison in read() is strict.
  busy_until_ = board_.clock().now() + busy_ms_;
  if (trace.enabled()) {
    trace.record("firmware", "oc_mailbox",
                 {{"command", HexByteText(command)},
                  {"domain", domain},
                  {"sub_index", sub_index},
                  {"data", HexText(data)},
                  {"completion", HexByteText(completion)},
                  {"result", HexText(result)},
                  {"text", text}});
  }
}

uint32_t OcMailboxModel::run(uint8_t command, uint8_t domain, uint32_t data, uint32_t* completion,
                             std::string* text) {
  const auto found = state_.domains.find(domain);
  const bool per_domain = command == 0x01 || command == 0x10 || command == 0x11;
  if (per_domain) *text += " domain " + std::to_string(domain);
  // Must come before the switch: the per-domain cases dereference found without checking it again.
  if (per_domain && found == state_.domains.end()) {
    *completion = kUnknownDomain;
    *text += " unknown domain";
    return 0;
  }
  switch (command) {
    case 0x01: {
      const Domain& d = found->second;
      *text += " read capabilities";
      // A maximum ratio of 60 with only ratio overclocking set reads as 0x13C.
      return uint32_t(d.max_oc_ratio) | uint32_t(d.ratio_oc) << 8 | uint32_t(d.capability_bit9) << 9 |
             uint32_t(d.capability_bit10) << 10;
    }
    case 0x10:
      *text += " read settings";
      return VfWord(found->second);
    case 0x11: {
      Domain& d = found->second;
      // Replaces all four voltage/frequency fields at once and leaves the domain's capabilities
      // alone. The result is 0, so a caller reads the new word back with 0x10.
      SetVfWord(d, data);
      *text += " ratio " + std::to_string(d.max_ratio) + " target " + std::to_string(ToMillivolts(d.target)) +
               " mV mode " + std::to_string(d.mode) + " offset " + std::to_string(ToMillivolts(d.offset)) + " mV";
      return 0;
    }
    case 0x14:
      *text += " read FIVR";
      return uint32_t(state_.fivr_bit2) << 2 | uint32_t(state_.fivr_bit3) << 3;
    case 0x15:
      state_.fivr_bit2 = (data >> 2) & 1;
      state_.fivr_bit3 = (data >> 3) & 1;
      *text += " FIVR bit2 " + std::to_string(state_.fivr_bit2) + " bit3 " + std::to_string(state_.fivr_bit3);
      return 0;
    case 0x1A:
      // Zero data is the read form, so this command cannot store a zero word. Either form returns
      // the word now in force.
      if (data != 0) state_.avx_word = data;
      *text += std::string(" AVX offset ") + std::to_string((state_.avx_word >> 5) & 0x1F) +
               (data != 0 ? " (write " + HexText(data) + ")" : std::string(" (read)"));
      return state_.avx_word;
    default:
      *completion = kUnknownCommand;
      *text += " unknown command";
      return 0;
  }
}

}  // namespace vboard
