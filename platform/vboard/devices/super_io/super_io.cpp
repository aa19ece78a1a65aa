// The Super I/O chip: configuration path, banked hardware monitor, window, state file.
#include "super_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "../../device_registry.h"
#include "../../profile.h"
#include "../../state_file.h"
#include "fan_control.h"
#include "sensors.h"
#include "watchdog.h"

namespace vboard {

namespace {

// Models the chip as two register files, one paged by logical device and one by monitor bank,
// which two index/data port pairs and a window expose. The constructor builds the sensor, fan and
// watchdog models from the profile, then defines the registers and fills them; attach() puts the
// ports on the board. Configuration writes run hooks that pass control to the fan controller or
// the watchdog, while sensor registers are computed from the virtual clock when read. save() and
// load() carry the register pages and the models' state between runs.
constexpr const char* kSuperIoStateFile = "super_io.json";
constexpr uint16_t kConfigIndex = 0x2E, kHwmIndex = 0x295, kWindowBase = 0x0A00;
constexpr uint8_t kEnterKey = 0x87, kExitKey = 0xAA, kDeviceSelect = 0x07;
// The device-select register is the chip's own, not a logical device's.
constexpr uint16_t kChipBank = 0x100;
// Logical devices that always have registers; the profile may name more.
constexpr uint8_t kStandardDevices = 0x10;
// HwmBank() keeps four bits of the bank select, so these 16 banks cover every value it can return.
constexpr uint16_t kHwmBanks = 16;

// Two upper-case digits a byte with a space between: {0x0A, 0xFF} gives "0A FF". load() reads such
// a page back with hex_bytes().
std::string HexBytes(const std::vector<uint8_t>& bytes) {
  static const char d[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += d[bytes[i] >> 4];
    out += d[bytes[i] & 15];
  }
  return out;
}

// Wraps the key as a JSON string so that ParseUnsigned reads it like a value. A key that is no
// number and one above max both fall through to the fail() at the end, which carries the key's own
// JSON path. The key must exist in parent, and max must not exceed 0xFF or the cast would drop
// bits.
uint8_t ByteKey(const ProfileNode& parent, const std::string& key, uint64_t max, const char* what) {
  try {
    const uint64_t v = ParseUnsigned(nlohmann::json(key));
    if (v <= max) return uint8_t(v);
  } catch (const std::invalid_argument&) {
  }
  ProfileNode(parent.json()[key], parent.pointer() + "/" + key).fail(std::string("not a ") + what);
}

// {"0x07": {"0x28": "0x10"}}: initial register values by logical device (or bank).
std::map<uint8_t, std::map<uint8_t, uint8_t>> ReadRegisterMap(const ProfileNode& n, uint64_t max_outer,
                                                              const char* outer) {
  n.expect_object();
  std::map<uint8_t, std::map<uint8_t, uint8_t>> out;
  for (auto it = n.json().begin(); it != n.json().end(); ++it) {
    // Two spellings of one number, such as "0x07" and "7", land in the same entry, and the
    // register value read last wins.
    const uint8_t o = ByteKey(n, it.key(), max_outer, outer);
    ProfileNode regs(*it, n.pointer() + "/" + it.key());
    regs.expect_object();
    for (auto r = it->begin(); r != it->end(); ++r) {
      const uint8_t reg = ByteKey(regs, r.key(), 0xFF, "register number");
      out[o][reg] = uint8_t(ProfileNode(*r, regs.pointer() + "/" + r.key()).unsigned_value(0xFF));
    }
  }
  return out;
}

// Gives nullopt for an absent section, which the constructor turns into a null pointer for the
// model concerned.
std::optional<ProfileNode> Section(const ProfileNode& n, const char* key) {
  if (!n.has(key)) return std::nullopt;
  return n[key];
}

}  // namespace

// The ports and the window are given config_ and hwm_, which the class declares ahead of them so
// that they are built first. The bank hooks look up the selected device or bank when called, so a
// changed select needs no further notice to the ports.
SuperIo::SuperIo(Board& board, const ProfileNode& section)
    : board_(board),
      config_ports_("super_io", kConfigIndex, config_,
                    {.index_write = [this](uint8_t b) { return ConfigIndexWrite(b); },
                     .open = [this] { return unlocked_; },
                     .bank = [this](uint8_t reg) { return ConfigBank(reg); }}),
      hwm_ports_("super_io.hwm", kHwmIndex, hwm_, {.bank = [this](uint8_t reg) { return HwmBank(reg); }}),
      window_("super_io.window", kWindowBase, 0x100, hwm_, 0) {
  section.expect_object({"logical_devices", "banks", "bank_select", "sensors", "fan_control", "watchdog"});
  if (section.has("logical_devices"))
    initial_config_ = ReadRegisterMap(section["logical_devices"], 0xFF, "logical device number");
  if (section.has("banks")) initial_banks_ = ReadRegisterMap(section["banks"], kHwmBanks - 1, "bank (0 to 15)");
  initial_bank_select_ = uint8_t(section.unsigned_or("bank_select", 0x80, 0xFF));
  // These three locals must live until the models are built, since the constructors below get
  // pointers into them.
  std::optional<ProfileNode> sensors = Section(section, "sensors");
  std::optional<ProfileNode> fans = Section(section, "fan_control");
  std::optional<ProfileNode> watchdog = Section(section, "watchdog");
  sensors_ = std::make_unique<SioSensors>(sensors ? &*sensors : nullptr);
  fans_ = std::make_unique<SioFanControl>(*this, fans ? &*fans : nullptr);
  watchdog_ = std::make_unique<SioWatchdog>(*this, watchdog ? &*watchdog : nullptr);
  // Registers have to be defined before they are filled. Both steps follow the models because
  // ResetRegisters() ends by latching the fan controller.
  DefineRegisters();
  ResetRegisters();
}

// Defined here, where the three model types are complete: the header only forward-declares them,
// and unique_ptr needs the full type to delete its object.
SuperIo::~SuperIo() = default;

void SuperIo::DefineRegisters() {
  // Shared first, because the loop below asks shared() to leave this register out of each device's
  // own set.
  config_.share(kDeviceSelect, kChipBank);
  for (uint16_t d = 0; d < kStandardDevices; ++d) devices_.push_back(uint8_t(d));
  // The standard devices are in the list already, and map keys are unique, so no device is added
  // twice.
  for (const auto& [device, regs] : initial_config_)
    if (device >= kStandardDevices) devices_.push_back(device);
  for (uint8_t device : devices_)
    for (uint16_t reg = 0; reg < 0x100; ++reg)
      if (!config_.shared(uint8_t(reg))) config_.define(device, uint8_t(reg));

  // gate_ still holds the bit from before this write, so only a change from clear to set latches
  // the fan sources. Writing 0x10 twice latches once; the bit has to be cleared before it can
  // latch again.
  config_.find(sio::kFanControlDevice, sio::kFanControlRegister)->on_write = [this](RegisterFile::Register& r, uint8_t) {
    const bool gate = r.value & sio::kFanControlGate;
    if (gate && !gate_) {
      fans_->latch();
      if (board_.trace().enabled()) board_.trace().record("firmware", "super_io", {{"event", "fan sources taken over"}});
    }
    gate_ = gate;
  };
  for (uint8_t reg : {sio::kWatchdogControl, sio::kWatchdogCounter})
    config_.find(sio::kWatchdogDevice, reg)->on_write = [this, reg](RegisterFile::Register& r, uint8_t) {
      watchdog_->on_write(reg, r.value);
    };
  // While the count runs, the units left are worked out from the deadline at each read; nothing
  // decrements the stored byte.
  config_.find(sio::kWatchdogDevice, sio::kWatchdogCounter)->on_read = [this](RegisterFile::Register& r) {
    return watchdog_->running() ? watchdog_->counter(board_.clock().now()) : r.value;
  };

  hwm_.share(sio::kBankSelect, 0);
  for (uint16_t bank = 0; bank < kHwmBanks; ++bank)
    for (uint16_t reg = 0; reg < 0x100; ++reg)
      if (!hwm_.shared(uint8_t(reg))) hwm_.define(bank, uint8_t(reg));
  for (const SensorInput& in : SensorInputs()) {
    // Only a fan takes two registers, its high byte at reg and its low byte at reg + 1. For other
    // inputs the second is skipped and stays an ordinary register.
    for (uint8_t reg : {in.reg, uint8_t(in.reg + 1)}) {
      if (reg != in.reg && in.kind != SensorKind::kFan) continue;
      RegisterFile::Register* r = hwm_.find(0, reg);
      r->writable = 0;
      r->on_read = [this, reg](RegisterFile::Register& self) {
        const uint8_t live = SensorRegister(reg);
        // The reading is stored too, so stored_hwm() and the state file hold the value this hook
        // last returned.
        self.value = live;
        return live;
      };
    }
  }
}

void SuperIo::attach(Board& board) {
  config_ports_.attach(board.ports(), board.trace());
  hwm_ports_.attach(board.ports(), board.trace());
  window_.attach(board.ports(), board.trace());
  // This watcher drives the watchdog's expiry. It captures this, so the chip must exist for as
  // long as the clock calls its watchers.
  board.clock().watch([this](uint64_t now) { watchdog_->tick(now); });
}

void SuperIo::ResetRegisters() {
  // Everything is zeroed before the profile's values go in, so nothing the firmware wrote survives
  // a restart. That includes the shared device select: the chip starts on logical device 0, and
  // profile entries for that register are skipped below.
  for (uint8_t device : devices_)
    for (uint16_t reg = 0; reg < 0x100; ++reg) config_.set(device, uint8_t(reg), 0);
  for (const auto& [device, regs] : initial_config_)
    for (const auto& [reg, value] : regs)
      if (!config_.shared(reg)) config_.set(device, reg, value);
  for (uint16_t bank = 0; bank < kHwmBanks; ++bank)
    for (uint16_t reg = 0; reg < 0x100; ++reg) hwm_.set(bank, uint8_t(reg), 0);
  for (const auto& [bank, regs] : initial_banks_)
    for (const auto& [reg, value] : regs) set_hwm(bank, reg, value);
  // Set after the bank pages, so that "bank_select" wins over a 0x4E entry under "banks". The
  // default 0x80 selects bank 0, as only the low four bits count.
  hwm_.set(0, sio::kBankSelect, initial_bank_select_);
  unlocked_ = false;
  keys_seen_ = 0;
  // Taken from the register just filled, so a profile that starts with the bit set sees no rising
  // edge when the firmware writes it again. The sources are latched here whatever the bit says.
  gate_ = config_.value(sio::kFanControlDevice, sio::kFanControlRegister) & sio::kFanControlGate;
  fans_->latch();
}

// The deadline lives in the watchdog model, not in a register, so it is cleared separately. stop()
// leaves the record of past resets alone.
void SuperIo::power_on_reset() {
  watchdog_->stop();
  ResetRegisters();
}

// The index port sees the key sequences first: locked, only two enter keys in a row count
// (and select nothing); unlocked, the exit key locks the chip again.
bool SuperIo::ConfigIndexWrite(uint8_t written) {
  if (!unlocked_) {
    // Any other byte starts the sequence over: 0x87, 0x12, 0x87 leaves the count at 1 and the chip
    // locked.
    keys_seen_ = written == kEnterKey ? uint8_t(keys_seen_ + 1) : 0;
    if (keys_seen_ == 2) {
      unlocked_ = true;
      keys_seen_ = 0;
    }
    return true;
  }
  // True means the byte was taken here as a key. Unlocked, 0xAA can therefore not be used as an
  // index, while 0x87 passes as an ordinary one.
  if (written == kExitKey) {
    unlocked_ = false;
    return true;
  }
  return false;
}

// The device select is shared, so reading it through device 0 gives the one byte whichever device
// is selected.
uint16_t SuperIo::ConfigBank(uint8_t /*reg*/) const { return config_.value(0, kDeviceSelect); }

// A select of 0x8C gives bank 0x0C: the high four bits are masked off here but stay in the
// register.
uint16_t SuperIo::HwmBank(uint8_t /*reg*/) const { return hwm_.value(0, sio::kBankSelect) & 0x0F; }

uint8_t SuperIo::SensorRegister(uint8_t reg) const {
  const uint64_t now = board_.clock().now();
  for (const SensorInput& in : SensorInputs()) {
    if (in.kind == SensorKind::kFan && (reg == in.reg || reg == in.reg + 1)) {
      // A declared fan reads its own code, any other the controller's speed, capped at 65535
      // before rounding so that it fits two bytes. 1520 RPM is 0x05F0: 0x05 at reg, 0xF0 at reg +
      // 1.
      const uint16_t code = sensors_->declared(in.name) ? sensors_->code(in.name, now)
                                                        : uint16_t(std::lround(std::min(fans_->rpm(in.name), 65535.0)));
      return reg == in.reg ? uint8_t(code >> 8) : uint8_t(code);
    }
    if (in.kind != SensorKind::kFan && reg == in.reg) return uint8_t(sensors_->code(in.name, now));
  }
  return 0;
}

uint8_t SuperIo::config(uint8_t device, uint8_t reg) const {
  // The same rule as the counter's read hook, for callers on the board side.
  if (device == sio::kWatchdogDevice && reg == sio::kWatchdogCounter && watchdog_->running())
    return watchdog_->counter(board_.clock().now());
  return config_.value(device, reg);
}

void SuperIo::set_config(uint8_t device, uint8_t reg, uint8_t value) {
  config_.write(device, reg, value);
}

uint8_t SuperIo::hwm(uint8_t bank, uint8_t reg) const {
  if ((bank & 0x0F) == 0) {
    // In bank 0 a read hook marks a sensor register. The reading is computed directly rather than
    // through the hook, so this const access leaves the stored byte as it was.
    const RegisterFile::Register* r = hwm_.find(0, reg);
    if (r && r->on_read) return SensorRegister(reg);
  }
  return hwm_.value(bank & 0x0F, reg);
}

uint8_t SuperIo::stored_hwm(uint8_t bank, uint8_t reg) const {
  return hwm_.value(bank & 0x0F, reg);
}

void SuperIo::set_hwm(uint8_t bank, uint8_t reg, uint8_t value) {
  hwm_.set(bank & 0x0F, reg, value);
}

void SuperIo::save(const std::filesystem::path& state_dir) {
  nlohmann::json j;
  j["logical_devices"] = nlohmann::json::object();
  for (uint8_t device : devices_) {
    std::vector<uint8_t> page(0x100);
    // The shared device select is written as 0 to keep the page at 256 bytes, and load() skips it.
    // Neither the selected device nor the unlocked state is saved.
    for (uint16_t reg = 0; reg < 0x100; ++reg) page[reg] = config_.shared(uint8_t(reg)) ? 0 : config_.value(device, uint8_t(reg));
    j["logical_devices"][HexText(device)] = HexBytes(page);
  }
  j["banks"] = nlohmann::json::object();
  for (uint16_t bank = 0; bank < kHwmBanks; ++bank) {
    std::vector<uint8_t> page(0x100);
    // Stored bytes, not fresh sensor readings. Every page repeats the shared bank select at 0x4E.
    for (uint16_t reg = 0; reg < 0x100; ++reg) page[reg] = stored_hwm(uint8_t(bank), uint8_t(reg));
    j["banks"][std::to_string(bank)] = HexBytes(page);
  }
  j["fan_sources"] = fans_->state();
  j["watchdog"] = watchdog_->state();
  WriteStateFile(state_dir / kSuperIoStateFile, j);
}

void SuperIo::load(const std::filesystem::path& state_dir) {
  ReadStateFile(state_dir / kSuperIoStateFile, [this](const ProfileNode& root) {
    root.expect_object({"logical_devices", "banks", "fan_sources", "watchdog"});
    auto pages = [](const ProfileNode& n, uint64_t max, const char* what, auto&& store) {
      n.expect_object();
      for (auto it = n.json().begin(); it != n.json().end(); ++it) {
        const uint8_t key = ByteKey(n, it.key(), max, what);
        ProfileNode bytes(*it, n.pointer() + "/" + it.key());
        const std::vector<uint8_t> page = bytes.hex_bytes();
        // The callbacks index the page by register number up to 0xFF without a check of their own,
        // so the size has to be exact.
        if (page.size() != 0x100) bytes.fail("256 register bytes");
        store(key, page);
      }
    };
    if (root.has("logical_devices"))
      pages(root["logical_devices"], 0xFF, "logical device number", [this](uint8_t device, const std::vector<uint8_t>& page) {
        // A saved device that this profile does not define has no registers to fill, so its page
        // is dropped.
        if (std::find(devices_.begin(), devices_.end(), device) == devices_.end()) return;
        for (uint16_t reg = 0; reg < 0x100; ++reg)
          if (!config_.shared(uint8_t(reg))) config_.set(device, uint8_t(reg), page[reg]);
      });
    if (root.has("banks"))
      pages(root["banks"], kHwmBanks - 1, "bank", [this](uint8_t bank, const std::vector<uint8_t>& page) {
        // Bank 0's page alone restores the shared bank select; the copies in the other pages are
        // ignored.
        for (uint16_t reg = 0; reg < 0x100; ++reg)
          if (bank == 0 || !hwm_.shared(uint8_t(reg))) hwm_.set(bank, uint8_t(reg), page[reg]);
      });
    // Set without latching: a restored bit is no rising edge, and the fan sources come from the
    // saved state instead.
    gate_ = config_.value(sio::kFanControlDevice, sio::kFanControlRegister) & sio::kFanControlGate;
    if (root.has("fan_sources")) fans_->load_state(root["fan_sources"]);
    if (root.has("watchdog")) watchdog_->load_state(root["watchdog"]);
  });
}

namespace {

// describe() turns this text back into a number, which rounds it: 12.09612 at 3 decimals becomes
// 12.096.
std::string Fixed(double v, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

int DecimalsOf(SensorKind kind) {
  return kind == SensorKind::kTemperature ? 1 : kind == SensorKind::kVoltage ? 3 : 0;
}

}  // namespace

void SuperIo::describe(nlohmann::json& state) const {
  const uint64_t now = board_.clock().now();
  nlohmann::json sensors = nlohmann::json::object();
  for (const SensorInput& in : SensorInputs()) {
    // Fans are reported from the controller's states below. An undeclared input is left out
    // instead of being shown as 0.
    if (in.kind == SensorKind::kFan || !sensors_->declared(in.name)) continue;
    // A number a program can read, at the precision the chip's register holds, and its unit.
    sensors[in.name] = {{"value", std::stod(Fixed(sensors_->value(in.name, now), DecimalsOf(in.kind)))},
                        {"unit", UnitOf(in.kind)}};
  }
  state["sensors"] = sensors;
  for (const FanState& f : fans_->states()) {
    nlohmann::json fan = {{"bank", f.bank}, {"rpm", std::lround(f.rpm)}};
    // Only a fan the controller drives has sources, a temperature and a duty to show.
    if (f.driven) {
      fan["sources"] = f.source_names;
      fan["celsius"] = f.celsius;
      fan["duty"] = f.duty;
    } else {
      fan["declared"] = true;
    }
    state["fans"][f.name] = fan;
  }
  nlohmann::json wd;
  // running() means the deadline is set, which is what makes dereferencing it in this branch
  // valid.
  if (watchdog_->running())
    wd["state"] = "running, " + std::to_string(watchdog_->counter(now)) + " left, runs out at " +
                  std::to_string(*watchdog_->deadline_ms()) + " ms";
  else
    wd["state"] = "stopped";
  wd["unit_ms"] = watchdog_->unit_ms();
  wd["resets_at_ms"] = nlohmann::json::array();
  for (const WatchdogReset& r : watchdog_->resets()) wd["resets_at_ms"].push_back(r.at_ms);
  if (watchdog_->expiries_without_reset()) wd["ran_out_without_reset"] = watchdog_->expiries_without_reset();
  state["watchdog"] = wd;
}


namespace {

// Returns null for a profile without the section, so such a board has no chip.
std::unique_ptr<Device> MakeSuperIo(Board& board) {
  if (!board.profile().contains("super_io")) return nullptr;
  return std::make_unique<SuperIo>(board, ProfileNode(board.profile()["super_io"], "/super_io"));
}

}  // namespace

VBOARD_DEVICE_ENTRY(super_io) = {"super_io", &MakeSuperIo, {"super_io"}};

}  // namespace vboard
