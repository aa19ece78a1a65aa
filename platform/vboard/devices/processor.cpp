// The processor model: MSRs from a declared processor, and the overclocking mailbox.
#include "processor.h"

#include "../device_registry.h"
#include "../profile.h"
#include "../state_file.h"
#include "variable_store.h"

namespace vboard {

namespace {

// Turns the profile's processor section into a register map and a mailbox state, then answers MSR
// reads and writes from a live copy of them. ReadSpec builds the ProcessorSpec, which stays
// unchanged as the power-on state; power_on() copies it into msrs_ and mailbox_, load() lays saved
// values over that copy, and save() writes the copy out. MSR 0x150 goes to the mailbox model,
// while the other registers are entries in msrs_. A restart returns to the spec first and applies
// the ratios from the BIOS variable second, so the saved ratios win.
constexpr const char* kProcessorStateFile = "processor.json";
constexpr uint32_t kPlatformInfo = 0xCE, kFlexRatio = 0x194, kMiscEnable = 0x1A0;
constexpr uint32_t kPCoreRatioLimit = 0x1AD, kRingRatioLimit = 0x620, kECoreRatioLimit = 0x650;
constexpr uint32_t kProcessorMsrs[] = {kPlatformInfo, kFlexRatio, kMiscEnable, kPCoreRatioLimit, kRingRatioLimit,
                                       kECoreRatioLimit};
// The domains a mailbox has when the profile lists none. A list in the profile replaces this set
// and does not add to it.
constexpr uint8_t kDomains[] = {0, 1, 2, 4, 5};

bool IsProcessorMsr(uint32_t index) {
  for (uint32_t m : kProcessorMsrs)
    if (m == index) return true;
  return false;
}

// Reads an optional number that may be negative. Both bounds are allowed values, and a missing key
// returns the fallback without checking it against them.
int64_t SignedOr(const ProfileNode& n, const char* key, int64_t fallback, int64_t low, int64_t high) {
  if (!n.has(key)) return fallback;
  const nlohmann::json& v = n.json()[key];
  if (!v.is_number_integer()) n[key].fail("must be a whole number (it may be negative)");
  const int64_t value = v.get<int64_t>();
  if (value < low || value > high)
    n[key].fail("must be between " + std::to_string(low) + " and " + std::to_string(high));
  return value;
}

// Eight ratio bytes: one number for every core present, or a list of up to eight.
uint64_t RatioBytes(const ProfileNode& n, const char* key, uint32_t cores, uint64_t fallback) {
  // One entry per core, so bytes past the core count stay 0: two cores at a fallback of 50 give
  // 0x3232.
  std::vector<uint64_t> ratios(cores, fallback);
  if (n.has(key)) {
    ProfileNode r = n[key];
    if (r.json().is_array()) {
      if (r.size() > 8) r.fail("at most eight ratios, one per core");
      // A list sets its own length whatever the core count is. Two ratios for eight cores leave
      // bytes 2 to 7 at 0, not at the fallback.
      ratios.assign(r.size(), 0);
      for (size_t i = 0; i < r.size(); ++i) ratios[i] = r.at(i).unsigned_value(0xFF);
    } else {
      ratios.assign(cores, r.unsigned_value(0xFF));
    }
  }
  uint64_t bytes = 0;
  // Core n goes to byte n, so {50, 49} becomes 0x32 | 0x31 << 8 = 0x3132. The bound of 8 keeps the
  // shift inside 64 bits.
  for (size_t i = 0; i < ratios.size() && i < 8; ++i) bytes |= ratios[i] << (8 * i);
  return bytes;
}

OcMailboxModel::Domain ReadDomain(const ProfileNode& d) {
  d.expect_object({"domain", "max_ratio", "target_mv", "mode", "offset_mv", "max_oc_ratio", "ratio_oc",
                   "capability_bit9", "capability_bit10"});
  OcMailboxModel::Domain out;
  out.max_ratio = static_cast<uint8_t>(d.unsigned_or("max_ratio", 0, 0xFF));
  out.target = static_cast<uint16_t>(OcMailboxModel::ToUnits(static_cast<int32_t>(d.unsigned_or("target_mv", 0, 3999))));
  out.mode = static_cast<uint8_t>(d.unsigned_or("mode", 0, 1));
  out.offset = static_cast<int16_t>(OcMailboxModel::ToUnits(static_cast<int32_t>(SignedOr(d, "offset_mv", 0, -999, 999))));
  out.max_oc_ratio = static_cast<uint8_t>(d.unsigned_or("max_oc_ratio", 0, 0xFF));
  out.ratio_oc = d.boolean_or("ratio_oc", false);
  out.capability_bit9 = d.boolean_or("capability_bit9", false);
  out.capability_bit10 = d.boolean_or("capability_bit10", false);
  return out;
}

// The busy time is not part of the mailbox State, so it goes back through busy_ms and reaches the
// model as a separate argument at power-on.
OcMailboxModel::State ReadMailbox(const ProfileNode& m, uint64_t* busy_ms) {
  m.expect_object({"busy_ms", "domains", "fivr_bit2", "fivr_bit3", "avx_word"});
  OcMailboxModel::State state;
  *busy_ms = m.unsigned_or("busy_ms", 0, 60000);
  state.fivr_bit2 = m.boolean_or("fivr_bit2", false);
  state.fivr_bit3 = m.boolean_or("fivr_bit3", false);
  state.avx_word = static_cast<uint32_t>(m.unsigned_or("avx_word", 0, 0xFFFFFFFF));
  // Leaving "domains" out gives the default set, while an empty list gives a mailbox with no
  // domains at all.
  if (!m.has("domains")) {
    for (uint8_t d : kDomains) state.domains[d] = {};
    return state;
  }
  ProfileNode list = m["domains"];
  list.expect_array();
  for (size_t i = 0; i < list.size(); ++i) {
    ProfileNode d = list.at(i);
    const uint64_t id = d["domain"].unsigned_value(0xFF);
    if (state.domains.count(uint8_t(id))) d["domain"].fail("domain " + std::to_string(id) + " is given twice");
    state.domains[uint8_t(id)] = ReadDomain(d);
  }
  return state;
}

ProcessorSpec ReadSpec(const ProfileNode& n) {
  n.expect_object({"performance_cores", "efficient_cores", "max_non_turbo_ratio", "flex_ratio", "oc_bins", "turbo",
                   "ratio_limits_programmable", "pcore_ratio_limits", "ecore_ratio_limits", "ring_ratio_max",
                   "ring_ratio_min", "msrs", "mailbox"});
  ProcessorSpec spec;
  spec.performance_cores = static_cast<uint32_t>(n.unsigned_or("performance_cores", 8, 8));
  spec.efficient_cores = static_cast<uint32_t>(n.unsigned_or("efficient_cores", 8, 8));
  const uint64_t non_turbo = n.unsigned_or("max_non_turbo_ratio", 36, 0xFF);
  const uint64_t programmable = n.boolean_or("ratio_limits_programmable", true) ? 1 : 0;
  // With the defaults this is 36 << 8 | 1 << 28 = 0x10002400.
  spec.msrs[kPlatformInfo] = non_turbo << 8 | programmable << 28;
  // The limits of 0xFF and 7 keep the two fields from running into each other. The defaults, flex
  // 0 and bins 7, give 0xE0000.
  spec.msrs[kFlexRatio] = n.unsigned_or("flex_ratio", 0, 0xFF) << 8 | n.unsigned_or("oc_bins", 7, 7) << 17;
  spec.msrs[kMiscEnable] = n.boolean_or("turbo", true) ? 0 : uint64_t{1} << 38;
  spec.msrs[kPCoreRatioLimit] = RatioBytes(n, "pcore_ratio_limits", spec.performance_cores, 50);
  spec.msrs[kECoreRatioLimit] = RatioBytes(n, "ecore_ratio_limits", spec.efficient_cores, 39);
  spec.msrs[kRingRatioLimit] = n.unsigned_or("ring_ratio_max", 45, 0x7F) | n.unsigned_or("ring_ratio_min", 8, 0x7F) << 8;
  // Raw values are read last so that they win. Each replaces the whole register: a raw 0x620 drops
  // both ring_ratio_max and ring_ratio_min.
  if (n.has("msrs")) {
    ProfileNode raw = n["msrs"];
    raw.expect_object();
    for (const auto& [key, value] : raw.json().items()) {
      ProfileNode v(value, raw.pointer() + "/" + key);
      uint64_t index = 0;
      try {
        index = ParseUnsigned(key);
      } catch (const std::invalid_argument&) {
        v.fail("an MSR index is hex text such as \"0x1AD\"");
      }
      // attach() claims just the mailbox and the registers in kProcessorMsrs, so a value kept for
      // another index would not be served by this device.
      if (!IsProcessorMsr(static_cast<uint32_t>(index)))
        v.fail("not one of the processor's MSRs (0xCE, 0x194, 0x1A0, 0x1AD, 0x620, 0x650); give others under the board's \"msrs\"");
      spec.msrs[static_cast<uint32_t>(index)] = v.unsigned_value();
    }
  }
  if (n.has("mailbox")) {
    spec.mailbox = ReadMailbox(n["mailbox"], &spec.mailbox_busy_ms);
  } else {
    for (uint8_t d : kDomains) spec.mailbox.domains[d] = {};
  }
  return spec;
}

void CheckProcessor(const ProfileNode& n) { ReadSpec(n); }

}  // namespace

// Powering on here fills the registers before load() can run, which overlays values and fails on a
// domain that is not already there.
Processor::Processor(Board& board, ProcessorSpec spec) : board_(board), spec_(std::move(spec)), mailbox_(board) {
  power_on();
}

void Processor::attach(Board& board) {
  for (uint32_t index : kProcessorMsrs) board.msrs().own(index, this);
  board.msrs().own(kMailboxMsr, this);
}

// Reads the variable afresh on each call. When it is missing, both kinds are off and their ratios
// are 0.
Processor::SavedRatios Processor::saved_ratios() const {
  SavedRatios saved;
  const std::optional<Variable> settings =
      variables_->get("VARSTORE_OCMR_SETTINGS_NAME", parse_guid("A3A3B874-7636-4182-BA1E-F52C584494E3"));
  if (!settings) return saved;
  const std::vector<uint8_t>& d = settings->data;
  // Offsets past the end read as 0, so a short variable counts as a mode other than 2 or as a
  // ratio not saved.
  auto byte = [&](size_t offset) -> uint8_t { return offset < d.size() ? d[offset] : 0; };
  saved.pcores = byte(0x34) == 2;
  saved.ecores = byte(0x46) == 2;
  for (uint32_t n = 0; n < 8; ++n) {
    saved.pcore[n] = saved.pcores ? byte(0x35 + n) : 0;
    saved.ecore[n] = saved.ecores ? byte(0x47 + n) : 0;
  }
  return saved;
}

std::vector<std::string> Processor::restart() {
  power_on();
  std::vector<std::string> lines{"processor: MSRs and overclocking mailbox back to their power-on values"};
  const SavedRatios saved = saved_ratios();
  auto apply = [&](bool on, const uint8_t* ratios, uint32_t msr, const char* kind) {
    if (!on) return;
    // power_on() has just run, so this is the declared value, and a core with a saved ratio of 0
    // keeps its declared limit.
    uint64_t value = msrs_[msr];
    std::string applied;
    for (uint32_t n = 0; n < 8; ++n) {
      if (ratios[n] == 0) continue;
      // Clears byte n before inserting the ratio, since OR alone would mix old and new bits. Ratio
      // 52 for core 1 turns 0x3232 into 0x3432.
      value = (value & ~(uint64_t{0xFF} << (8 * n))) | uint64_t{ratios[n]} << (8 * n);
      applied += " " + std::to_string(n) + "=" + std::to_string(ratios[n]);
    }
    msrs_[msr] = value;
    // Reported even when all the ratios are 0, which tells mode 2 with nothing saved apart from a
    // mode that is off.
    lines.push_back(std::string("BIOS: saved ") + kind + " ratios applied (mode 2):" +
                    (applied.empty() ? " none saved" : applied));
  };
  apply(saved.pcores, saved.pcore, kPCoreRatioLimit, "performance-core");
  apply(saved.ecores, saved.ecore, kECoreRatioLimit, "efficient-core");
  return lines;
}

void Processor::describe(nlohmann::json& state) const {
  state = state_summary();
  const SavedRatios saved = saved_ratios();
  nlohmann::json next = nlohmann::json::object();
  auto list = [](bool on, const uint8_t* ratios) {
    nlohmann::json out = nlohmann::json::array();
    if (on)
      for (uint32_t n = 0; n < 8; ++n) out.push_back(ratios[n]);
    return out;
  };
  // In mode 2 the list shows all eight bytes, where 0 means that the core keeps its power-on
  // limit.
  next["pcore_ratios"] = saved.pcores ? list(true, saved.pcore) : nlohmann::json("not saved (mode is not 2)");
  next["ecore_ratios"] = saved.ecores ? list(true, saved.ecore) : nlohmann::json("not saved (mode is not 2)");
  state["next_restart"] = next;
}

// Copies from the spec, so it can run again at each restart. Values written or loaded since the
// last one are lost.
void Processor::power_on() {
  msrs_ = spec_.msrs;
  mailbox_.reset(spec_.mailbox, spec_.mailbox_busy_ms);
}

uint64_t Processor::msr(uint32_t index) const {
  const auto found = msrs_.find(index);
  return found == msrs_.end() ? 0 : found->second;
}

uint64_t Processor::read_msr(uint32_t index) {
  if (index == kMailboxMsr) return mailbox_.read();
  return msr(index);
}

// Writes to MSRs come through here, while set_msr() goes straight to the map and can therefore
// change 0xCE too.
void Processor::write_msr(uint32_t index, uint64_t value) {
  if (index == kMailboxMsr) return mailbox_.write(value);
  if (index == kPlatformInfo) {
    if (board_.trace().enabled())
      board_.trace().record("firmware", "processor", {{"msr", HexText(index)}, {"ignored", "read-only register"}});
    return;
  }
  msrs_[index] = value;
}

// Overlays the state file on the power-on state. A register absent from the file keeps its
// declared value. A domain's max_oc_ratio, ratio_oc and capability bits stay as the profile gives
// them, because save() leaves them out.
void Processor::load(const std::filesystem::path& state_dir) {
  ReadStateFile(state_dir / kProcessorStateFile, [&](const ProfileNode& root) {
    root.expect_object({"msrs", "mailbox"});
    ProfileNode msrs = root["msrs"];
    for (const auto& [key, value] : msrs.json().items()) {
      ProfileNode v(value, msrs.pointer() + "/" + key);
      msrs_[static_cast<uint32_t>(ParseUnsigned(key))] = v.unsigned_value();
    }
    ProfileNode m = root["mailbox"];
    m.expect_object({"domains", "fivr_bit2", "fivr_bit3", "avx_word"});
    OcMailboxModel::State& state = mailbox_.state();
    state.fivr_bit2 = m["fivr_bit2"].boolean();
    state.fivr_bit3 = m["fivr_bit3"].boolean();
    state.avx_word = static_cast<uint32_t>(m["avx_word"].unsigned_value(0xFFFFFFFF));
    for (const auto& [key, value] : m["domains"].json().items()) {
      ProfileNode d(value, m.pointer() + "/domains/" + key);
      // Uses find() and not operator[], so that state saved under a profile with other domains
      // fails instead of adding an undeclared domain.
      auto found = state.domains.find(static_cast<uint8_t>(ParseUnsigned(key)));
      if (found == state.domains.end()) d.fail("the processor has no such domain");
      OcMailboxModel::Domain& dom = found->second;
      dom.max_ratio = static_cast<uint8_t>(d["max_ratio"].unsigned_value(0xFF));
      // Saved voltages are in the model's units, so the limits here are unit ranges, unlike the
      // millivolt limits in ReadDomain.
      dom.target = static_cast<uint16_t>(d["target"].unsigned_value(0xFFF));
      dom.mode = static_cast<uint8_t>(d["mode"].unsigned_value(1));
      dom.offset = static_cast<int16_t>(SignedOr(d, "offset", 0, -1024, 1023));
    }
  });
}

void Processor::save(const std::filesystem::path& state_dir) {
  nlohmann::json msrs = nlohmann::json::object();
  for (const auto& [index, value] : msrs_) msrs[HexText(index)] = HexText(value);
  nlohmann::json domains = nlohmann::json::object();
  for (const auto& [id, d] : mailbox_.state().domains)
    domains[std::to_string(id)] = {{"max_ratio", d.max_ratio}, {"target", d.target}, {"mode", d.mode}, {"offset", d.offset}};
  const OcMailboxModel::State& state = mailbox_.state();
  WriteStateFile(state_dir / kProcessorStateFile,
                 {{"msrs", msrs},
                  {"mailbox",
                   {{"domains", domains},
                    {"fivr_bit2", state.fivr_bit2},
                    {"fivr_bit3", state.fivr_bit3},
                    {"avx_word", HexText(state.avx_word)}}}});
}

nlohmann::json Processor::state_summary() const {
  auto ratios = [](uint64_t value, uint32_t cores) {
    nlohmann::json list = nlohmann::json::array();
    // Shows the cores that exist: 0x3132 with two cores gives [50, 49]. A byte beyond the core
    // count is left out even if it was written.
    for (uint32_t n = 0; n < 8 && n < cores; ++n) list.push_back((value >> (8 * n)) & 0xFF);
    return list;
  };
  nlohmann::json domains = nlohmann::json::object();
  for (const auto& [id, d] : mailbox_.state().domains) {
    domains[std::to_string(id)] = {{"max_ratio", d.max_ratio},
                                   {"target_mv", OcMailboxModel::ToMillivolts(d.target)},
                                   {"mode", d.mode},
                                   {"offset_mv", OcMailboxModel::ToMillivolts(d.offset)},
                                   {"max_oc_ratio", d.max_oc_ratio},
                                   {"ratio_oc", d.ratio_oc}};
  }
  const OcMailboxModel::State& state = mailbox_.state();
  // Undoes the packing in ReadSpec: the default 0x82D gives a maximum of 45 and a minimum of 8.
  const uint64_t ring = msr(kRingRatioLimit);
  return {{"performance_cores", spec_.performance_cores},
          {"efficient_cores", spec_.efficient_cores},
          {"pcore_ratio_limits", ratios(msr(kPCoreRatioLimit), spec_.performance_cores)},
          {"ecore_ratio_limits", ratios(msr(kECoreRatioLimit), spec_.efficient_cores)},
          {"ring_ratio_max", ring & 0x7F},
          {"ring_ratio_min", (ring >> 8) & 0x7F},
          {"turbo", ((msr(kMiscEnable) >> 38) & 1) == 0},
          {"oc_bins", (msr(kFlexRatio) >> 17) & 7},
          {"mailbox",
           {{"domains", domains},
            {"fivr_bit2", state.fivr_bit2},
            {"fivr_bit3", state.fivr_bit3},
            {"avx_offset", (state.avx_word >> 5) & 0x1F},
            {"busy_ms", mailbox_.busy_ms()}}}};
}


namespace {

// A profile without the section gets no processor device, instead of one with default values.
std::unique_ptr<Device> MakeProcessor(Board& board) {
  if (board.profile().contains("processor") == false) return nullptr;
  return std::make_unique<Processor>(board, ReadSpec(ProfileNode(board.profile()["processor"], "/processor")));
}

}  // namespace

VBOARD_DEVICE_ENTRY(processor) = {"processor", &MakeProcessor, {"processor"}, &CheckProcessor,
                                   {"oc_mailbox.busy", "oc_mailbox.reject", "oc_mailbox.disagree"}};

}  // namespace vboard
