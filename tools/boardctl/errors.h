// The one error type of boardctl's own making.
//
// A UsageError is bad usage or bad input (an unknown item, a value out of range, a malformed
// profile, a plug-in that does not load). main() prints its message on one line of stderr
// and exits with 2. Item answers are never errors: they are printed and set exit code 1.
#pragma once

#include <stdexcept>
#include <string>

namespace boardctl {

inline constexpr int kExitOk = 0;
inline constexpr int kExitItemStatus = 1;
inline constexpr int kExitUsage = 2;
// The board lost power or was reset during the command (a fault rule).
inline constexpr int kExitPowerLoss = 3;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace boardctl
