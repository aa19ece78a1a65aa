// The hardware monitor's sensor inputs: what each bank-0 sensor register holds.
//
// The profile declares each sensor in its unit (°C, RPM, volts) or as the raw register
// value, fixed or following a pattern on the virtual clock:
//   "cpu": {"celsius": 45.0}
//   "cpu_package": {"celsius": {"noise": {"around": 48, "spread": 1.5, "every_ms": 1000, "seed": 7}}}
//   "motherboard": {"celsius": {"ramp": {"from": 30, "to": 40, "period_ms": 600000}}}
//   "12v": {"volts": 12.096}      "cpu_fan": {"rpm": 1520}      "5v": {"raw": "0x7D"}
// The register codes come from this file's own inverse of the chip's scaling (8 or 16 mV
// steps behind each input's divider, whole degrees, 16-bit tachometer counts), written
// apart from the plug-in's conversions so that each checks the other. A fan not declared
// here is driven by the fan controller. set() replaces a sensor's value (tests use it).
// A sensor declared "model" (or {"model": {"spread": 0.004, "every_ms": 1000, "seed": 2}},
// noise around the computed value) reads what the board model computes (board_model.h):
//   "cpu": {"celsius": "model"}     "vcore": {"volts": {"model": {"spread": 0.004}}}
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vboard {

class ProfileNode;

enum class SensorKind { kTemperature, kFan, kVoltage };

// One input of the chip, as the board wires it.
struct SensorInput {
  const char* name;  // profile key
  SensorKind kind;
  uint8_t reg;       // fans: high byte; reg + 1 the low byte
  uint32_t step_mv;  // voltages: ADC step
  double r1, r2;     // voltages: divider from the rail (R1) to the pin and the pin to ground (R2)
};

const std::vector<SensorInput>& SensorInputs();
const SensorInput* FindSensorInput(const std::string& name);
const char* UnitOf(SensorKind kind);  // "°C", "RPM", "V"

// The register code for a value in units, and back (what the chip's code means in units).
uint16_t SensorCode(const SensorInput& input, double value);
double SensorValue(const SensorInput& input, uint16_t code);

// A value that may change with the virtual clock.
struct SensorPattern {
  enum class Shape { kFixed, kRamp, kNoise, kModel } shape = Shape::kFixed;
  double value = 0;             // fixed
  double from = 0, to = 0;      // ramp: from, rising to `to` over period_ms, then again
  uint64_t period_ms = 1;
  double around = 0, spread = 0;  // noise: around ± spread, a new draw every every_ms
                                  // (model: the computed value is `around`)
  uint64_t every_ms = 1000;
  uint64_t seed = 0;
  double at(uint64_t now_ms) const;
};

// The inputs the board model computes.
bool ModelComputes(const std::string& sensor);

class SioSensors {
 public:
  // Reads and checks the "sensors" object.
  explicit SioSensors(const ProfileNode* section);

  // Whether the profile (or set()) declares the sensor; an undeclared fan is the fan
  // controller's, an undeclared other input reads 0.
  bool declared(const std::string& name) const { return declared_.count(name) != 0; }
  // The register code of a declared sensor at `now_ms`.
  uint16_t code(const std::string& name, uint64_t now_ms) const;
  // A sensor's value in units at `now_ms` (from its code, as the chip reports it).
  double value(const std::string& name, uint64_t now_ms) const;
  // Fixes a sensor's value in units from now on.
  void set(const std::string& name, double value);
  // Whether the sensor follows the board model, and where it reads the model's value.
  bool modelled(const std::string& name) const;
  using ModelSource = std::function<double(const std::string& name)>;
  void set_model(ModelSource source) { model_ = std::move(source); }

 private:
  struct Declared {
    std::optional<uint16_t> raw;
    SensorPattern pattern;
  };
  std::map<std::string, Declared> declared_;
  ModelSource model_;
};

}  // namespace vboard
