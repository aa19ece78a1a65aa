// The Super I/O chip: configuration path, banked hardware monitor, window, state file.
#include "super_io.h"

#include <cmath>
#include <cstdio>

#include "../../device_registry.h"
#include "../../profile.h"
#include "../../state_file.h"
#include "fan_control.h"
#include "sensors.h"
#include "watchdog.h"

namespace vboard {

namespace {

constexpr const char* kStateFile = "super_io.json";
constexpr uint16_t kConfigIndex = 0x2E, kConfigData = 0x2F;
constexpr uint16_t kHwmIndex = 0x295, kHwmData = 0x296;
constexpr uint16_t kWindowBase = 0x0A00, kWindowLast = 0x0AFF;
constexpr uint8_t kEnterKey = 0x87, kExitKey = 0xAA, kDeviceSelect = 0x07;

// The three port ranges, each handing bytes to the chip.
class ChipPorts : public PortHandler {
 public:
  explicit ChipPorts(SuperIo& chip) : chip_(chip) {}
  uint32_t read(uint16_t port, uint32_t size) override {
    uint32_t v = 0;
    for (uint32_t i = 0; i < size; ++i) v |= uint32_t(chip_.read_port(uint16_t(port + i))) << (8 * i);
    return v;
  }
  void write(uint16_t port, uint32_t value, uint32_t size) override {
    for (uint32_t i = 0; i < size; ++i) chip_.write_port(uint16_t(port + i), uint8_t(value >> (8 * i)));
  }

 private:
  SuperIo& chip_;
};

std::string HexBytes(const RegisterPage& page) {
  static const char d[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < page.size(); ++i) {
    if (i) out += ' ';
    out += d[page[i] >> 4];
    out += d[page[i] & 15];
  }
  return out;
}

void ReadPage(const ProfileNode& n, RegisterPage& page) {
  const std::vector<uint8_t> bytes = n.hex_bytes();
  if (bytes.size() != page.size()) n.fail("256 register bytes");
  std::copy(bytes.begin(), bytes.end(), page.begin());
}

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

std::optional<ProfileNode> Section(const ProfileNode& n, const char* key) {
  if (!n.has(key)) return std::nullopt;
  return n[key];
}

}  // namespace

SuperIo::SuperIo(Board& board, const ProfileNode& section) : board_(board) {
  section.expect_object({"logical_devices", "banks", "bank_select", "sensors", "fan_control", "watchdog"});
  if (section.has("logical_devices"))
    initial_config_ = ReadRegisterMap(section["logical_devices"], 0xFF, "logical device number");
  if (section.has("banks")) initial_banks_ = ReadRegisterMap(section["banks"], 15, "bank (0 to 15)");
  initial_bank_select_ = uint8_t(section.unsigned_or("bank_select", 0x80, 0xFF));
  std::optional<ProfileNode> sensors = Section(section, "sensors");
  std::optional<ProfileNode> fans = Section(section, "fan_control");
  std::optional<ProfileNode> watchdog = Section(section, "watchdog");
  sensors_ = std::make_unique<SioSensors>(sensors ? &*sensors : nullptr);
  fans_ = std::make_unique<SioFanControl>(*this, fans ? &*fans : nullptr);
  watchdog_ = std::make_unique<SioWatchdog>(*this, watchdog ? &*watchdog : nullptr);
  ResetRegisters();
}

SuperIo::~SuperIo() = default;

void SuperIo::attach(Board& board) {
  handlers_.push_back(std::make_unique<ChipPorts>(*this));
  board.ports().claim(kConfigIndex, kConfigData, handlers_.back().get());
  board.ports().claim(kHwmIndex, kHwmData, handlers_.back().get());
  board.ports().claim(kWindowBase, kWindowLast, handlers_.back().get());
  board.clock().watch([this](uint64_t now) { watchdog_->tick(now); });
}

void SuperIo::ResetRegisters() {
  config_.clear();
  for (const auto& [device, regs] : initial_config_) {
    RegisterPage& page = config_[device];
    page.fill(0);
    for (const auto& [reg, value] : regs) page[reg] = value;
  }
  for (RegisterPage& bank : banks_) bank.fill(0);
  for (const auto& [bank, regs] : initial_banks_)
    for (const auto& [reg, value] : regs) banks_[bank][reg] = value;
  for (RegisterPage& bank : banks_) bank[sio::kBankSelect] = initial_bank_select_;
  unlocked_ = false;
  keys_seen_ = 0;
  fans_->latch();
}

void SuperIo::power_on_reset() {
  watchdog_->stop();
  ResetRegisters();
}

uint8_t& SuperIo::ConfigCell(uint8_t device, uint8_t reg) {
  auto it = config_.find(device);
  if (it == config_.end()) {
    it = config_.emplace(device, RegisterPage{}).first;
    it->second.fill(0);
  }
  return it->second[reg];
}

uint8_t SuperIo::config(uint8_t device, uint8_t reg) const {
  if (device == sio::kWatchdogDevice && reg == sio::kWatchdogCounter && watchdog_->running())
    return watchdog_->counter(board_.clock().now());
  auto it = config_.find(device);
  return it == config_.end() ? 0 : it->second[reg];
}

void SuperIo::set_config(uint8_t device, uint8_t reg, uint8_t value) {
  uint8_t& cell = ConfigCell(device, reg);
  const uint8_t old = cell;
  cell = value;
  AfterConfigWrite(device, reg, old);
}

void SuperIo::AfterConfigWrite(uint8_t device, uint8_t reg, uint8_t old_value) {
  const uint8_t now = ConfigCell(device, reg);
  if (device == sio::kFanControlDevice && reg == sio::kFanControlRegister &&
      !(old_value & sio::kFanControlGate) && (now & sio::kFanControlGate)) {
    fans_->latch();
    if (board_.trace().enabled()) board_.trace().record("firmware", "super_io", {{"event", "fan sources taken over"}});
  }
  if (device == sio::kWatchdogDevice) watchdog_->on_write(reg, now);
}

uint8_t SuperIo::hwm(uint8_t bank, uint8_t reg) {
  bank &= 0x0F;
  if (reg == sio::kBankSelect) return banks_[0][sio::kBankSelect];
  if (bank == 0) {
    const uint64_t now = board_.clock().now();
    for (const SensorInput& in : SensorInputs()) {
      if (in.kind == SensorKind::kFan && (reg == in.reg || reg == in.reg + 1)) {
        const uint16_t code = sensors_->declared(in.name)
                                  ? sensors_->code(in.name, now)
                                  : uint16_t(std::lround(std::min(fans_->rpm(in.name), 65535.0)));
        return reg == in.reg ? uint8_t(code >> 8) : uint8_t(code);
      }
      if (in.kind != SensorKind::kFan && reg == in.reg && sensors_->declared(in.name))
        return uint8_t(sensors_->code(in.name, now));
    }
  }
  return banks_[bank][reg];
}

void SuperIo::set_hwm(uint8_t bank, uint8_t reg, uint8_t value) {
  if (reg == sio::kBankSelect) {
    // One bank-select register, seen from every bank.
    for (RegisterPage& b : banks_) b[sio::kBankSelect] = value;
    return;
  }
  banks_[bank & 0x0F][reg] = value;
}

uint8_t SuperIo::read_port(uint16_t port) {
  if (port >= kWindowBase && port <= kWindowLast) return hwm(0, uint8_t(port - kWindowBase));
  if (port == kHwmIndex) return hwm_index_;
  if (port == kHwmData) return hwm(banks_[0][sio::kBankSelect] & 0x0F, hwm_index_);
  if (!unlocked_) return 0xFF;
  if (port == kConfigIndex) return config_index_;
  if (config_index_ == kDeviceSelect) return selected_device_;
  return config(selected_device_, config_index_);
}

void SuperIo::write_port(uint16_t port, uint8_t value) {
  if (port >= kWindowBase && port <= kWindowLast) return;  // the window is read-only
  if (port == kHwmIndex) {
    hwm_index_ = value;
    return;
  }
  if (port == kHwmData) {
    set_hwm(banks_[0][sio::kBankSelect] & 0x0F, hwm_index_, value);
    return;
  }
  if (port == kConfigIndex) {
    if (!unlocked_) {
      keys_seen_ = value == kEnterKey ? uint8_t(keys_seen_ + 1) : 0;
      if (keys_seen_ == 2) {
        unlocked_ = true;
        keys_seen_ = 0;
      }
    } else if (value == kExitKey) {
      unlocked_ = false;
    } else {
      config_index_ = value;
    }
    return;
  }
  if (!unlocked_) return;
  if (config_index_ == kDeviceSelect)
    selected_device_ = value;
  else
    set_config(selected_device_, config_index_, value);
}

void SuperIo::save(const std::filesystem::path& state_dir) {
  nlohmann::json j;
  j["logical_devices"] = nlohmann::json::object();
  for (const auto& [device, page] : config_) j["logical_devices"][HexText(device)] = HexBytes(page);
  j["banks"] = nlohmann::json::object();
  for (size_t b = 0; b < banks_.size(); ++b) j["banks"][std::to_string(b)] = HexBytes(banks_[b]);
  j["fan_sources"] = fans_->state();
  j["watchdog"] = watchdog_->state();
  WriteStateFile(state_dir / kStateFile, j);
}

void SuperIo::load(const std::filesystem::path& state_dir) {
  ReadStateFile(state_dir / kStateFile, [this](const ProfileNode& root) {
    root.expect_object({"logical_devices", "banks", "fan_sources", "watchdog"});
    if (root.has("logical_devices")) {
      ProfileNode lds = root["logical_devices"];
      lds.expect_object();
      config_.clear();
      for (auto it = lds.json().begin(); it != lds.json().end(); ++it)
        ReadPage(ProfileNode(*it, lds.pointer() + "/" + it.key()),
                 config_[ByteKey(lds, it.key(), 0xFF, "logical device number")]);
    }
    if (root.has("banks")) {
      ProfileNode banks = root["banks"];
      banks.expect_object();
      for (auto it = banks.json().begin(); it != banks.json().end(); ++it)
        ReadPage(ProfileNode(*it, banks.pointer() + "/" + it.key()), banks_[ByteKey(banks, it.key(), 15, "bank")]);
    }
    if (root.has("fan_sources")) fans_->load_state(root["fan_sources"]);
    if (root.has("watchdog")) watchdog_->load_state(root["watchdog"]);
  });
}

namespace {

std::string Fixed(double v, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

int DecimalsOf(SensorKind kind) {
  return kind == SensorKind::kTemperature ? 1 : kind == SensorKind::kVoltage ? 3 : 0;
}

}  // namespace

nlohmann::json SuperIo::describe() {
  const uint64_t now = board_.clock().now();
  nlohmann::json j;
  j["sensors"] = nlohmann::json::array();
  for (const SensorInput& in : SensorInputs()) {
    const bool fan = in.kind == SensorKind::kFan;
    if (!fan && !sensors_->declared(in.name)) continue;
    const double v = fan ? fans_->rpm(in.name) : sensors_->value(in.name, now);
    j["sensors"].push_back({{"name", in.name}, {"value", v}, {"unit", UnitOf(in.kind)}});
  }
  j["fans"] = nlohmann::json::array();
  for (const FanState& f : fans_->states()) {
    j["fans"].push_back({{"name", f.name},
                         {"bank", f.bank},
                         {"sources", f.source_names},
                         {"driven", f.driven},
                         {"celsius", f.celsius},
                         {"duty", f.duty},
                         {"rpm", f.rpm}});
  }
  nlohmann::json wd;
  wd["running"] = watchdog_->running();
  wd["counter"] = watchdog_->counter(now);
  wd["unit_ms"] = watchdog_->unit_ms();
  wd["deadline_ms"] = watchdog_->deadline_ms() ? nlohmann::json(*watchdog_->deadline_ms()) : nlohmann::json(nullptr);
  wd["resets"] = nlohmann::json::array();
  for (const WatchdogReset& r : watchdog_->resets()) wd["resets"].push_back({{"at_ms", r.at_ms}});
  wd["expiries_without_reset"] = watchdog_->expiries_without_reset();
  j["watchdog"] = wd;
  return j;
}

std::vector<std::string> SuperIo::describe_lines() {
  const uint64_t now = board_.clock().now();
  std::vector<std::string> lines;
  std::string sensors = "sensors:";
  for (const SensorInput& in : SensorInputs()) {
    if (in.kind == SensorKind::kFan || !sensors_->declared(in.name)) continue;
    sensors += std::string(" ") + in.name + " " + Fixed(sensors_->value(in.name, now), DecimalsOf(in.kind)) + " " +
               UnitOf(in.kind) + ",";
  }
  if (sensors.back() == ',') sensors.pop_back();
  lines.push_back(sensors);
  for (const FanState& f : fans_->states()) {
    std::string line = std::string(f.name) + " (bank " + std::to_string(f.bank) + "): ";
    if (f.driven) {
      std::string names;
      for (const std::string& n : f.source_names) names += (names.empty() ? "" : ", ") + n;
      line += "sources " + (names.empty() ? std::string("none") : names) + ", " + Fixed(f.celsius, 1) +
              " °C, duty " + Fixed(f.duty, 1) + " %, " + Fixed(f.rpm, 0) + " RPM";
    } else {
      line += Fixed(f.rpm, 0) + " RPM (declared, not driven)";
    }
    lines.push_back(line);
  }
  std::string wd = "watchdog: ";
  if (watchdog_->running())
    wd += "running, counter " + std::to_string(watchdog_->counter(now)) + " (units of " +
          std::to_string(watchdog_->unit_ms()) + " ms), runs out at " + std::to_string(*watchdog_->deadline_ms()) +
          " ms";
  else
    wd += "stopped";
  lines.push_back(wd);
  for (const WatchdogReset& r : watchdog_->resets())
    lines.push_back("watchdog reset at " + std::to_string(r.at_ms) + " ms");
  return lines;
}

SuperIo* SuperIoOf(Board& board) { return dynamic_cast<SuperIo*>(board.device("super_io")); }

namespace {

std::unique_ptr<Device> MakeSuperIo(Board& board) {
  if (!board.profile().contains("super_io")) return nullptr;
  return std::make_unique<SuperIo>(board, ProfileNode(board.profile()["super_io"], "/super_io"));
}

}  // namespace

VBOARD_DEVICE_ENTRY(super_io) = {"super_io", &MakeSuperIo, {"super_io"}};

}  // namespace vboard
