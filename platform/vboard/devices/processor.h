// The processor: its model-specific registers and the overclocking mailbox in MSR 0x150.
//
// The profile's "processor" section declares a processor (core counts, ratios, overclocking
// bins, turbo) and the MSRs follow from it:
//   0xCE   bits 15:8 maximum non-turbo ratio, bit 28 ratio limits programmable
//   0x194  bits 15:8 flex ratio, bits 19:17 overclocking bins (7: unlimited)
//   0x1A0  bit 38 turbo disabled
//   0x1AD  byte n the ratio limit of performance core n (0 beyond the core count)
//   0x650  byte n the ratio limit of efficient core n
//   0x620  bits 6:0 ring ratio maximum, 14:8 ring ratio minimum
// Raw values in the section's "msrs" replace what the declaration gives. MSR 0xCE is
// read-only (writes are ignored); the others keep what is written, so a read-modify-write
// keeps the bytes it left alone. The MSRs and the mailbox's state are what a real machine
// keeps until reset: they are saved in the state directory (processor.json), and
// power_on() puts them back to the declaration, as `boardctl board reboot` does.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "../board.h"
#include "oc_mailbox_model.h"
#include "variable_store.h"

namespace vboard {


struct ProcessorSpec {
  uint32_t performance_cores = 8;
  uint32_t efficient_cores = 8;
  std::map<uint32_t, uint64_t> msrs;  // power-on values, derived and raw
  OcMailboxModel::State mailbox;
  uint64_t mailbox_busy_ms = 0;
};

class Processor : public Device, public MsrHandler {
 public:
  static constexpr const char* kName = "processor";
  static constexpr uint32_t kMailboxMsr = 0x150;

  Processor(Board& board, ProcessorSpec spec);
  void attach(Board& board) override;
  void load(const std::filesystem::path& state_dir) override;
  void save(const std::filesystem::path& state_dir) override;
  void describe(nlohmann::json& state) const override;
  uint64_t read_msr(uint32_t index) override;
  void write_msr(uint32_t index, uint64_t value) override;

  // MSRs and mailbox as the firmware programs them at power-on.
  void power_on();
  const ProcessorSpec& spec() const { return spec_; }
  // Board-side look at an MSR (no mailbox side effects); 0 for one the processor lacks.
  uint64_t msr(uint32_t index) const;
  void set_msr(uint32_t index, uint64_t value) { msrs_[index] = value; }
  OcMailboxModel& mailbox() { return mailbox_; }
  // The processor's state in units a person reads: ratios per core, ring, mailbox domains.
  nlohmann::json state_summary() const;

  // What the firmware applies at the next restart from the BIOS overclocking variable: the
  // saved ratio of each core whose kind has the ratio mode 2 (performance cores: mode at
  // settings offset 0x34, ratios at 0x35..0x3C; efficient cores: 0x46, 0x47..0x4E). A saved
  // ratio of 0 leaves the core's limit as the processor powers on.
  struct SavedRatios {
    bool pcores = false, ecores = false;
    uint8_t pcore[8] = {}, ecore[8] = {};
  };
  SavedRatios saved_ratios() const;
  // Restart: power-on state, then the saved ratios.
  std::vector<std::string> restart();

 private:
  Board& board_;
  Link<VariableStoreApi> variables_{this, "variables"};
  ProcessorSpec spec_;
  std::map<uint32_t, uint64_t> msrs_;
  OcMailboxModel mailbox_;
};


}  // namespace vboard
