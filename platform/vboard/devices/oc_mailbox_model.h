// The processor's overclocking mailbox behind MSR 0x150, as the processor model runs it.
//
// A write with bit 63 set is a command: bits 39:32 the command, 47:40 the domain, 55:48 the
// sub-index, 31:0 the data. The model carries it out against its per-domain state at once,
// then reads busy (bit 63 set, the request as written) for `busy_ms` of the virtual clock;
// after that a read answers the completion code in bits 39:32 and the result in 31:0, with
// the domain and sub-index as written. A write while busy is ignored.
//
// Commands: 0x01 capabilities (bits 7:0 maximum overclocking ratio, bit 8 ratio overclocking,
// bits 9 and 10), 0x10 / 0x11 read / write the voltage/frequency word (bits 7:0 maximum
// ratio, 19:8 voltage target in 1/1024 V, 20 target mode, 31:21 offset in 1/1024 V, 11-bit
// two's complement), 0x14 / 0x15 read / write the FIVR bits 2 and 3, 0x1A the AVX word (bits
// 9:5 the AVX ratio offset; data 0 reads it, anything else writes the whole word).
// Completion codes: 0 done, kUnknownCommand, kUnknownDomain (commands 0x01, 0x10 and 0x11 on
// a domain the processor does not have).
//
// Fault rules (their "address" narrows them to one command number):
//   oc_mailbox.busy      every read it fires on shows the mailbox busy (for ever without
//                        "count"), so a caller's wait runs out
//   oc_mailbox.reject    the command it fires on is not carried out and answers
//                        params.code (default 0x01)
//   oc_mailbox.disagree  the command it fires on is carried out, but successive reads of its
//                        answer disagree in both halves, or with params.half "low" or
//                        "high" in that half only (the first read after the command
//                        flickers, the next is the answer, and so on)
// Every command is traced ("firmware" "oc_mailbox") with its fields decoded into millivolts.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace vboard {

class Board;

class OcMailboxModel {
 public:
  static constexpr uint32_t kUnknownCommand = 0x01;
  static constexpr uint32_t kUnknownDomain = 0x02;

  struct Domain {
    uint8_t max_ratio = 0;
    uint16_t target = 0;   // 1/1024 V, 12 bits
    uint8_t mode = 0;
    int16_t offset = 0;    // 1/1024 V, -1024..1023
    // Capabilities (command 0x01).
    uint8_t max_oc_ratio = 0;
    bool ratio_oc = false;
    bool capability_bit9 = false;
    bool capability_bit10 = false;
  };

  struct State {
    std::map<uint8_t, Domain> domains;
    bool fivr_bit2 = false;
    bool fivr_bit3 = false;
    uint32_t avx_word = 0;
  };

  explicit OcMailboxModel(Board& board) : board_(board) {}

  // Power-on: the given state, idle, no answer pending.
  void reset(const State& state, uint64_t busy_ms);
  uint64_t read();
  void write(uint64_t value);

  const State& state() const { return state_; }
  State& state() { return state_; }
  uint64_t busy_ms() const { return busy_ms_; }

  // The voltage/frequency word of a domain and back.
  static uint32_t VfWord(const Domain& d);
  static void SetVfWord(Domain& d, uint32_t word);
  // 1/1024 V to millivolts, rounded to the nearest, and back.
  static int32_t ToMillivolts(int32_t units);
  static int32_t ToUnits(int32_t millivolts);

 private:
  uint32_t run(uint8_t command, uint8_t domain, uint32_t data, uint32_t* completion, std::string* text);

  Board& board_;
  State state_;
  uint64_t busy_ms_ = 0;
  uint64_t register_ = 0;     // what a read answers once idle
  uint64_t request_ = 0;      // the command being carried out
  uint64_t busy_until_ = 0;
  bool disagree_ = false;     // the current answer flickers
  bool flip_ = false;
  uint64_t flicker_ = 0;      // the bits a flickering read changes
};

}  // namespace vboard
