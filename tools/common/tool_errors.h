// The exit codes both tools share, and their one error type.
//
// A UsageError is bad usage or bad input (an unknown item or command, a value out of range, a
// malformed profile or capsule, an output file that exists, a library that does not load):
// the tool prints its message on one line of stderr and exits with 2. What the plug-in or the
// update library answers is never an error: it is printed, and a failure exits with 1. A power
// loss of the board during the command (a fault rule) is 3.
#pragma once

#include <stdexcept>

namespace tools_common {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailureStatus = 1;  // an item or the library answered a failure
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPowerLoss = 3;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tools_common
