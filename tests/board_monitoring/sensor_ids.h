// The ids of the sensor items the monitoring tests read (group 0x06: temperatures 0x0603...,
// fans 0x0604..., voltages 0x0602...).
#pragma once

#include <cstdint>

inline constexpr uint32_t kCpu = 0x06030012, kCpuFan = 0x06040013, kChassisFan = 0x06040073,
                          kVcore = 0x06020011, k12V = 0x06020061, k5V = 0x06020062, k3V3 = 0x06020063,
                          kDram = 0x06020064;
