// The chip's fan controller: each fan's speed follows its temperature sources.
//
// A fan's bank (CPU fan bank 2, chassis fan bank 1) selects its sources: register 0x00 bits
// 4..0 the first source code, 0x1D and 0x1E the second and third, 0x1F bit 0 set when all
// three count. The controller takes its programming over when bit 4 of logical device 7
// register 0x28 goes from 0 to 1, so source registers written without clearing and
// setting that bit first do nothing. The fan's temperature is the hottest of its sources
// (code 0x0B is the software-fed temperature in bank 12 register 0x2F, read live); a fan
// with no known source runs at full duty. The duty follows the profile's curve, straight
// between its points and flat beyond them, and the speed is duty × max_rpm.
//   "fan_control": {"chassis_fan": {"max_rpm": 2000,
//                                   "curve": [{"celsius": 30, "duty": 30}, {"celsius": 70, "duty": 100}]}}
// A fan whose speed the "sensors" section declares is not driven.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vboard {

class ProfileNode;
class SuperIo;

struct FanCurvePoint {
  double celsius;
  double duty;  // percent
};

struct FanState {
  std::string name;  // sensor input ("cpu_fan")
  uint8_t bank;
  std::vector<uint8_t> sources;  // the codes the controller follows
  std::vector<std::string> source_names;
  bool driven;  // false: the speed is declared in "sensors"
  double celsius;
  double duty;
  double rpm;
};

class SioFanControl {
 public:
  SioFanControl(SuperIo& chip, const ProfileNode* section);

  // Takes the source registers over (the gate's rising edge, and at power-on).
  void latch();
  // The current speed of a driven fan, in RPM.
  double rpm(const std::string& fan) const;
  std::vector<FanState> states() const;

  nlohmann::json state() const;
  void load_state(const ProfileNode& state);

 private:
  struct Fan {
    const char* name;
    uint8_t bank;
    double max_rpm = 2000;
    std::vector<FanCurvePoint> curve;
    std::vector<uint8_t> latched;  // source codes in force
  };
  FanState StateOf(const Fan& fan) const;
  double SourceCelsius(uint8_t code, bool* known) const;

  SuperIo& chip_;
  std::vector<Fan> fans_;
};

}  // namespace vboard
