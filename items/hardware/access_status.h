// The 32-bit results of the CPU access routines, in the UEFI manner.
#pragma once

#include <cstdint>

constexpr uint32_t kAccessSuccess = 0;
constexpr uint32_t kAccessInvalidParameter = 0x80000002;  // also: the page could not be mapped
constexpr uint32_t kAccessDeviceError = 0x80000007;
constexpr uint32_t kAccessTimeout = 0x80000012;
