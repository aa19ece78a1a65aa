// The board model's physics as pure functions: the core rail from the regulator's registers,
// the processor's power, the temperature a power and a fan speed settle at, and one step of
// the first-order lag towards it.
//
// board_model.cpp runs them on the virtual clock in fixed steps; docs/board-profile.md has
// the constants ("board_model" section) and what they mean. Nothing here touches a device,
// so the functions are tested by one table each (the BoardPhysics tests in tests/board_monitoring/board_model_test.cpp).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace vboard::physics {

// The constants of the model, with the built-in board's values.
struct Constants {
  double ambient_celsius = 25;
  // Dynamic power C·f·V² with C the cores' switched capacitance; idle the cores switch a
  // fraction of it, under load all of it.
  double capacitance_nf = 10;
  double idle_activity = 0.08;
  // Leakage: leakage_w at leakage_ref_celsius and the nominal 1.2 V, times (V / 1.2 V)²,
  // doubling every leakage_doubling_celsius.
  double leakage_w = 6;
  double leakage_ref_celsius = 45;
  double leakage_doubling_celsius = 30;
  // Above tjmax_celsius the processor throttles: its activity falls to the idle share over
  // the next throttle_band_celsius.
  double tjmax_celsius = 100;
  double throttle_band_celsius = 5;
  // Thermal resistance of the cooler to ambient: r_still with the fan stopped, falling
  // towards r_min as the fan turns faster (exponentially, over fan_rpm_scale).
  double r_still_k_per_w = 3.9;
  double r_min_k_per_w = 0.3;
  double fan_rpm_scale = 1180;
  double cpu_tau_s = 20;
  // The package sensor sits above the die by package_k_per_w per watt.
  double package_k_per_w = 0.166;
  // The motherboard follows ambient plus its own offset and a share of the CPU's power,
  // more slowly.
  double board_offset_celsius = 7;
  double board_k_per_w = 0.15;
  double board_tau_s = 300;
  // The regulator's load-line resistance per level ("Level 1" to "Level 7", register code
  // 7 down to 1); code 0 is taken as Level 1.
  std::array<double, 7> load_line_mohm = {1.1, 0.9, 0.75, 0.6, 0.45, 0.3, 0.15};
  uint32_t step_ms = 100;
};

// The regulator's set voltage in millivolts from its registers: VID mode, code 71 is 600 mV
// and each code 5 mV more (code 0 is off); offset mode, the nominal voltage plus the signed
// offset register in 5 mV steps.
inline int32_t RegulatorMv(bool vid_mode, uint8_t vid, uint8_t offset, uint32_t nominal_mv) {
  if (vid_mode) {
    if (vid == 0) return 0;
    const int32_t mv = 600 + (int32_t(vid) - 71) * 5;
    return mv < 0 ? 0 : mv;
  }
  return int32_t(nominal_mv) + int8_t(offset) * 5;
}

// The load-line resistance of a load-line register (bits 2:0 the level code).
inline double LoadLineMohm(const Constants& k, uint8_t load_line_register) {
  const uint8_t code = load_line_register & 7;
  return k.load_line_mohm[code == 0 ? 0 : 7 - code];
}

// The rail at the processor: the regulator's voltage plus the processor's own offset, less
// the droop of `amps` through the load line. Never below 0.
inline double RailVolts(int32_t regulator_mv, int32_t cpu_offset_mv, double load_line_mohm, double amps) {
  const double v = (regulator_mv + cpu_offset_mv) / 1000.0 - load_line_mohm * amps / 1000.0;
  return v < 0 ? 0 : v;
}

// The processor's power in watts at `ratio` (× 100 MHz), core voltage `volts`, die
// temperature and load (0 idle to 1 full).
inline double PowerW(const Constants& k, uint32_t ratio, double volts, double celsius, double load) {
  double busy = load < 0 ? 0 : load > 1 ? 1 : load;
  if (celsius > k.tjmax_celsius) {
    const double over = (celsius - k.tjmax_celsius) / (k.throttle_band_celsius > 0 ? k.throttle_band_celsius : 1);
    busy *= over >= 1 ? 0 : 1 - over;
  }
  const double activity = k.idle_activity + (1 - k.idle_activity) * busy;
  const double dynamic = k.capacitance_nf * 1e-9 * ratio * 1e8 * volts * volts * activity;
  const double v_ratio = volts / 1.2;
  // The leakage stops growing at TjMax + 50 °C, so that a board without cooling stays finite.
  const double leak_celsius = celsius < k.tjmax_celsius + 50 ? celsius : k.tjmax_celsius + 50;
  const double leakage = k.leakage_w * v_ratio * v_ratio *
                         std::exp2((leak_celsius - k.leakage_ref_celsius) / k.leakage_doubling_celsius);
  return dynamic + leakage;
}

// The cooler's resistance to ambient at a fan speed.
inline double ThermalResistance(const Constants& k, double fan_rpm) {
  const double rpm = fan_rpm < 0 ? 0 : fan_rpm;
  return k.r_min_k_per_w + (k.r_still_k_per_w - k.r_min_k_per_w) * std::exp(-rpm / k.fan_rpm_scale);
}

// Where the die settles for a power and a fan speed.
inline double SteadyCelsius(const Constants& k, double watts, double fan_rpm) {
  return k.ambient_celsius + watts * ThermalResistance(k, fan_rpm);
}

// Where the motherboard settles for the processor's power.
inline double BoardSteadyCelsius(const Constants& k, double watts) {
  return k.ambient_celsius + k.board_offset_celsius + k.board_k_per_w * watts;
}

// One step of a first-order lag: `dt_s` towards `target` with time constant `tau_s`
// (exact for a constant target, so the step length changes nothing but the sampling).
inline double LagStep(double current, double target, double dt_s, double tau_s) {
  if (tau_s <= 0) return target;
  return target + (current - target) * std::exp(-dt_s / tau_s);
}

}  // namespace vboard::physics
