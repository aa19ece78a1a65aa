// Sensor inputs, their scaling and the seeded patterns.
#include "sensors.h"

#include <algorithm>
#include <cmath>

#include "../../profile.h"
#include "../../seeded_mix.h"

namespace vboard {

namespace {

// Turns declared sensor values into the codes a chip register would hold, and back into units. The
// constructor parses the profile into a raw code or a time pattern per input; a query evaluates
// the pattern at the given time, scales it through the input's table entry and clamps it to the
// register's range. Readings in units are decoded from that code, so they carry the same rounding
// as the register. Patterns depend on time and seed alone, apart from model-driven ones, whose
// centre comes from a callback.
SensorPattern ReadPattern(const ProfileNode& n, const std::string& sensor) {
  SensorPattern p;
  if (n.json().is_number()) {
    p.value = n.json().get<double>();
    return p;
  }
  // Two spellings are accepted: the bare string, or an object that adds spread, interval and seed.
  // The string form returns early below because it has no parameters to read.
  const bool model = n.json() == "model" || (n.json().is_object() && n.has("model"));
  if (model) {
    if (!ModelComputes(sensor)) n.fail("the board model computes cpu, cpu_package, motherboard, vcore and dram only");
    p.shape = SensorPattern::Shape::kModel;
    if (n.json().is_string()) return p;
    n.expect_object({"model"});
    ProfileNode r = n["model"];
    r.expect_object({"spread", "every_ms", "seed"});
    if (r.has("spread") && !r["spread"].json().is_number()) r["spread"].fail("a number");
    p.spread = r.has("spread") ? r["spread"].json().get<double>() : 0.0;
    p.every_ms = r.unsigned_or("every_ms", 1000);
    // Zero is refused because at() divides the time by this interval.
    if (p.every_ms == 0) r["every_ms"].fail("at least 1 ms");
    p.seed = r.unsigned_or("seed", 0);
    return p;
  }
  n.expect_object({"ramp", "noise"});
  auto number = [](const ProfileNode& parent, const char* key) {
    ProfileNode v = parent[key];
    if (!v.json().is_number()) v.fail("a number");
    return v.json().get<double>();
  };
  // Equality rejects both cases at once: neither key present, or both.
  if (n.has("ramp") == n.has("noise")) n.fail("a number, \"model\", or one of \"ramp\" and \"noise\"");
  if (n.has("ramp")) {
    ProfileNode r = n["ramp"];
    r.expect_object({"from", "to", "period_ms"});
    p.shape = SensorPattern::Shape::kRamp;
    p.from = number(r, "from");
    p.to = number(r, "to");
    p.period_ms = r["period_ms"].unsigned_value();
    // The ramp takes the time modulo this period, so zero would be a division by zero.
    if (p.period_ms == 0) r["period_ms"].fail("a ramp's period is at least 1 ms");
  } else {
    ProfileNode r = n["noise"];
    r.expect_object({"around", "spread", "every_ms", "seed"});
    p.shape = SensorPattern::Shape::kNoise;
    p.around = number(r, "around");
    p.spread = r.has("spread") ? number(r, "spread") : 1.0;
    p.every_ms = r.unsigned_or("every_ms", 1000);
    if (p.every_ms == 0) r["every_ms"].fail("at least 1 ms");
    p.seed = r.unsigned_or("seed", 0);
  }
  return p;
}

// Requires lo to be no greater than hi.
double Clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

bool ModelComputes(const std::string& sensor) {
  for (const char* s : {"cpu", "cpu_package", "motherboard", "vcore", "dram"})
    if (sensor == s) return true;
  return false;
}

// The last three columns are the step in millivolts and the two divider resistors, where zeros
// mean the pin sees the input directly. A code is capped at 255, so an 8 mV input tops out at 2040
// mV on the pin and a 16 mV one at 4080 mV. The table is a function-local static, so pointers into
// it stay valid.
const std::vector<SensorInput>& SensorInputs() {
  static const std::vector<SensorInput> inputs = {
      {"cpu", SensorKind::kTemperature, 0x71, 0, 0, 0},
      {"cpu_package", SensorKind::kTemperature, 0x52, 0, 0, 0},
      {"motherboard", SensorKind::kTemperature, 0x10, 0, 0, 0},
      {"cpu_fan", SensorKind::kFan, 0x3C, 0, 0, 0},
      {"chassis_fan", SensorKind::kFan, 0x3A, 0, 0, 0},
      // Core voltage behind a 100 / 909 divider, the rails behind theirs; the 3.3 V and
      // DRAM inputs are the chip's 16 mV double-range inputs without a divider.
      {"vcore", SensorKind::kVoltage, 0x00, 8, 100, 909},
      {"12v", SensorKind::kVoltage, 0x04, 8, 11000, 1000},
      {"5v", SensorKind::kVoltage, 0x01, 8, 12000, 3000},
      {"3v3", SensorKind::kVoltage, 0x03, 16, 0, 0},
      {"dram", SensorKind::kVoltage, 0x0A, 16, 0, 0},
  };
  return inputs;
}

// Returns null for an unknown name, which callers use to reject or ignore it.
const SensorInput* FindSensorInput(const std::string& name) {
  for (const SensorInput& s : SensorInputs())
    if (name == s.name) return &s;
  return nullptr;
}

const char* UnitOf(SensorKind kind) {
  switch (kind) {
    case SensorKind::kTemperature: return "°C";
    case SensorKind::kFan: return "RPM";
    case SensorKind::kVoltage: return "V";
  }
  return "";
}

uint16_t SensorCode(const SensorInput& input, double value) {
  switch (input.kind) {
    case SensorKind::kTemperature:
      // Clamping precedes the narrowing because converting an out-of-range double to an integer is
      // undefined. The sign is kept in the low byte alone: -5 becomes 0x00FB, not 0xFFFB.
      return uint16_t(uint8_t(int8_t(Clamp(std::round(value), -128, 127))));
    case SensorKind::kFan:
      return uint16_t(Clamp(std::round(value), 0, 0xFFFF));
    case SensorKind::kVoltage: {
      // The divider is applied before the step: 12 V over 11000 and 1000 puts 1000 mV on the pin,
      // and at 8 mV per step that is code 125.
      const double pin_mv = input.r2 > 0 ? value * 1000.0 * input.r2 / (input.r1 + input.r2) : value * 1000.0;
      return uint16_t(Clamp(std::round(pin_mv / input.step_mv), 0, 255));
    }
  }
  return 0;
}

// The inverse of SensorCode() up to rounding. A core voltage of 1.2 V encodes to 135, which
// decodes to about 1.199 V.
double SensorValue(const SensorInput& input, uint16_t code) {
  switch (input.kind) {
    case SensorKind::kTemperature: return int8_t(uint8_t(code));
    case SensorKind::kFan: return code;
    case SensorKind::kVoltage: {
      const double pin_mv = double(code) * input.step_mv;
      return (input.r2 > 0 ? pin_mv * (input.r1 + input.r2) / input.r2 : pin_mv) / 1000.0;
    }
  }
  return 0;
}

double SensorPattern::at(uint64_t now_ms) const {
  switch (shape) {
    case Shape::kFixed: return value;
    // A sawtooth that jumps back at the end of the period without quite reaching its end value:
    // from 30 to 50 over 1000 ms, time 1250 gives 30 + 20 * 250 / 1000 = 35.
    case Shape::kRamp: return from + (to - from) * double(now_ms % period_ms) / double(period_ms);
    case Shape::kNoise:
    case Shape::kModel: {
      if (spread == 0) return around;
      // The time is divided into intervals, so the value holds steady within one and the same seed
      // and time repeat it exactly.
      const uint64_t draw = SeededMix(seed ^ SeededMix(now_ms / every_ms));
      // Dropping 11 bits leaves 53, which a double represents exactly, so the result cannot round
      // up to 1.
      const double unit = double(draw >> 11) / double(1ull << 53);  // [0, 1)
      // Maps the draw to a band around the centre: centre 40, spread 2 and a draw of 0.75 give 41.
      return around + spread * (2 * unit - 1);
    }
  }
  return value;
}

SioSensors::SioSensors(const ProfileNode* section) {
  if (section == nullptr) return;
  section->expect_object();
  for (auto it = section->json().begin(); it != section->json().end(); ++it) {
    // The entry carries its full profile path so that a failure names the exact sensor.
    ProfileNode entry(*it, section->pointer() + "/" + it.key());
    const SensorInput* input = FindSensorInput(it.key());
    if (input == nullptr) {
      std::string known;
      for (const SensorInput& s : SensorInputs()) known += std::string(known.empty() ? "" : ", ") + s.name;
      entry.fail("no such sensor input (the chip has " + known + ")");
    }
    const char* unit_key = input->kind == SensorKind::kTemperature ? "celsius"
                           : input->kind == SensorKind::kFan       ? "rpm"
                                                                   : "volts";
    entry.expect_object({unit_key, "raw"});
    // Exactly one of the two keys must be present; equality catches both and neither.
    if (entry.has(unit_key) == entry.has("raw"))
      entry.fail(std::string("give either \"") + unit_key + "\" or \"raw\"");
    Declared d;
    if (entry.has("raw")) {
      // A raw code skips scaling, so it is checked against the register width: 16 bits for a fan,
      // 8 for the others.
      d.raw = uint16_t(entry["raw"].unsigned_value(input->kind == SensorKind::kFan ? 0xFFFF : 0xFF));
    } else {
      d.pattern = ReadPattern(entry[unit_key], it.key());
    }
    declared_[it.key()] = d;
  }
}

uint16_t SioSensors::code(const std::string& name, uint64_t now_ms) const {
  auto it = declared_.find(name);
  const SensorInput* input = FindSensorInput(name);
  // An undeclared or unknown input reads as code 0.
  if (it == declared_.end() || input == nullptr) return 0;
  // A raw code takes precedence and does not vary with time.
  if (it->second.raw) return *it->second.raw;
  // Works on a copy because the model's centre is filled in per query and must not alter the
  // declaration. Without a model callback the centre is 0.
  SensorPattern pattern = it->second.pattern;
  if (pattern.shape == SensorPattern::Shape::kModel) pattern.around = model_ ? model_(name) : 0;
  return SensorCode(*input, pattern.at(now_ms));
}

// A raw code rules this out, in line with its precedence in code().
bool SioSensors::modelled(const std::string& name) const {
  auto it = declared_.find(name);
  return it != declared_.end() && !it->second.raw && it->second.pattern.shape == SensorPattern::Shape::kModel;
}

// Goes through the register code on purpose of consistency: a temperature of 40.4 is returned as
// 40, the same as a register read would show.
double SioSensors::value(const std::string& name, uint64_t now_ms) const {
  const SensorInput* input = FindSensorInput(name);
  return input ? SensorValue(*input, code(name, now_ms)) : 0;
}

// Replaces the whole declaration, including an earlier raw code, which would otherwise win. The
// name is not checked; an unknown one is stored but still reads as 0.
void SioSensors::set(const std::string& name, double value) {
  Declared d;
  d.pattern.value = value;
  declared_[name] = d;
}

}  // namespace vboard
