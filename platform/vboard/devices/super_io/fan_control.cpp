// Fan controller: sources, curve, speed.
#include "fan_control.h"

#include <algorithm>

#include "../../profile.h"
#include "sensors.h"
#include "super_io.h"

namespace vboard {

namespace {

// Computes fan speeds from temperature sources. Source codes are copied from the chip's registers
// when latch() runs, and later register writes have no effect until it runs again. Speeds are not
// stored: each query reads the latched sources at the current clock time, takes the hottest, maps
// it through the fan's curve and scales by the maximum speed. The latched codes are the part that
// is saved and restored.
constexpr uint8_t kSource1 = 0x00, kSource2 = 0x1D, kSource3 = 0x1E, kMulti = 0x1F;
constexpr uint8_t kSoftwareCode = 0x0B;

struct SourceName {
  uint8_t code;
  const char* sensor;  // a bank-0 temperature input, or null for the software-fed one
  const char* label;
};

// A code missing from this table counts as not connected: it is still listed in the fan's state
// but adds no temperature.
constexpr SourceName kSources[] = {
    {0x1C, "cpu", "cpu"},
    {0x01, "motherboard", "motherboard"},
    {0x10, "cpu_package", "cpu_package"},
    {kSoftwareCode, nullptr, "software"},
};

const SourceName* FindSource(uint8_t code) {
  for (const SourceName& s : kSources)
    if (s.code == code) return &s;
  return nullptr;
}

std::string HexCode(uint8_t code) {
  static const char d[] = "0123456789ABCDEF";
  return std::string("0x") + d[code >> 4] + d[code & 15];
}

// For points 30 °C at 30% and 70 °C at 100%, 50 °C gives 30 + 70 * 20 / 40 = 65. An empty curve
// means full duty.
double Duty(const std::vector<FanCurvePoint>& curve, double celsius) {
  if (curve.empty()) return 100;
  if (celsius <= curve.front().celsius) return curve.front().duty;
  for (size_t i = 1; i < curve.size(); ++i) {
    const FanCurvePoint& a = curve[i - 1];
    const FanCurvePoint& b = curve[i];
    // The divisor cannot be zero because the constructor accepts strictly rising temperatures
    // only.
    if (celsius <= b.celsius) return a.duty + (b.duty - a.duty) * (celsius - a.celsius) / (b.celsius - a.celsius);
  }
  return curve.back().duty;
}

}  // namespace

SioFanControl::SioFanControl(SuperIo& chip, const ProfileNode* section) : chip_(chip) {
  // Both fans exist even without a profile section, with an empty curve and therefore full duty.
  fans_ = {{"cpu_fan", 2, 2000, {}, {}}, {"chassis_fan", 1, 2000, {}, {}}};
  if (section == nullptr) return;
  section->expect_object({"cpu_fan", "chassis_fan"});
  for (Fan& fan : fans_) {
    if (!section->has(fan.name)) continue;
    ProfileNode f = (*section)[fan.name];
    f.expect_object({"max_rpm", "curve"});
    // The limit matches the 16-bit range of a fan's speed code in the sensor inputs.
    fan.max_rpm = double(f.unsigned_or("max_rpm", 2000, 0xFFFF));
    if (f.has("curve")) {
      ProfileNode curve = f["curve"];
      curve.expect_array();
      for (size_t i = 0; i < curve.size(); ++i) {
        ProfileNode p = curve.at(i);
        p.expect_object({"celsius", "duty"});
        if (!p["celsius"].json().is_number() || !p["duty"].json().is_number()) p.fail("numbers");
        FanCurvePoint point{p["celsius"].json().get<double>(), p["duty"].json().get<double>()};
        if (point.duty < 0 || point.duty > 100) p["duty"].fail("a duty is 0 to 100 percent");
        // Equal temperatures are refused as well as falling ones, since the interpolation divides
        // by their difference.
        if (!fan.curve.empty() && point.celsius <= fan.curve.back().celsius)
          p["celsius"].fail("curve points go up in temperature");
        fan.curve.push_back(point);
      }
    }
  }
}

void SioFanControl::latch() {
  for (Fan& fan : fans_) {
    // The old list is dropped first, so switching from three sources to one leaves no stale codes
    // behind.
    fan.latched.clear();
    // The upper three bits are not part of the code: 0x9C selects source 0x1C.
    fan.latched.push_back(chip_.stored_hwm(fan.bank, kSource1) & 0x1F);
    if (chip_.stored_hwm(fan.bank, kMulti) & 0x01) {
      fan.latched.push_back(chip_.stored_hwm(fan.bank, kSource2) & 0x1F);
      fan.latched.push_back(chip_.stored_hwm(fan.bank, kSource3) & 0x1F);
    }
  }
}

// The caller must check known, because 0 is also a valid temperature.
double SioFanControl::SourceCelsius(uint8_t code, bool* known) const {
  const SourceName* s = FindSource(code);
  *known = s != nullptr;
  if (!s) return 0;
  // The register byte is signed, so 0xE7 reads as -25 °C.
  if (s->sensor == nullptr) return int8_t(chip_.stored_hwm(sio::kSoftwareTempBank, sio::kSoftwareTempRegister));
  return chip_.sensors().value(s->sensor, chip_.board().clock().now());
}

FanState SioFanControl::StateOf(const Fan& fan) const {
  FanState st{fan.name, fan.bank, fan.latched, {}, !chip_.sensors().declared(fan.name), 0, 100, 0};
  bool any = false;
  for (uint8_t code : fan.latched) {
    bool known = false;
    const double c = SourceCelsius(code, &known);
    const SourceName* s = FindSource(code);
    st.source_names.push_back(s ? s->label : HexCode(code) + " (not connected)");
    if (known) {
      // The first known source replaces the initial 0 instead of being compared with it; sources
      // at -5 and -10 must give -5, not 0.
      st.celsius = any ? std::max(st.celsius, c) : c;
      any = true;
    }
  }
  st.duty = any ? Duty(fan.curve, st.celsius) : 100;
  // At 65% duty a 2000 RPM fan turns at 1300. A declared fan reports its sensor value, though its
  // temperature and duty are still worked out.
  st.rpm = st.driven ? fan.max_rpm * st.duty / 100 : chip_.sensors().value(fan.name, chip_.board().clock().now());
  return st;
}

// An unknown fan name gives 0, not an error.
double SioFanControl::rpm(const std::string& name) const {
  for (const Fan& fan : fans_)
    if (name == fan.name) return StateOf(fan).rpm;
  return 0;
}

std::vector<FanState> SioFanControl::states() const {
  std::vector<FanState> out;
  for (const Fan& fan : fans_) out.push_back(StateOf(fan));
  return out;
}

// The latched codes are saved because they can differ from the source registers after a write that
// was not latched.
nlohmann::json SioFanControl::state() const {
  nlohmann::json j = nlohmann::json::object();
  for (const Fan& fan : fans_) j[fan.name] = fan.latched;
  return j;
}

void SioFanControl::load_state(const ProfileNode& state) {
  state.expect_object({"cpu_fan", "chassis_fan"});
  for (Fan& fan : fans_) {
    // A fan absent from the saved state keeps its present codes, whereas an empty list clears them
    // and leaves it at full duty.
    if (!state.has(fan.name)) continue;
    ProfileNode codes = state[fan.name];
    codes.expect_array();
    fan.latched.clear();
    for (size_t i = 0; i < codes.size(); ++i) fan.latched.push_back(uint8_t(codes.at(i).unsigned_value(0x1F)));
  }
}

}  // namespace vboard
