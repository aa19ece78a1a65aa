// The flash tool's exit codes and its one error type.
//
// A UsageError is bad usage or bad input (a capsule file that is not what it claims, an
// output file that exists, a library that does not load); the command stops before the
// library sees anything and flashtool exits with 2. A failure status from the library is not
// an error: it is printed with its name and message and flashtool exits with 1. A power loss
// of the board inside the library is 3; an update whose image does not read back as the
// capsule's is 4, whatever the library answered.
#pragma once

#include <stdexcept>
#include <string>

namespace flashtool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailureStatus = 1;
inline constexpr int kExitUsage = 2;
// The board lost power during the run (a fault rule): its state directory holds what was done.
inline constexpr int kExitPowerLoss = 3;
// An update whose image does not read back as the capsule's, whatever the library answered.
inline constexpr int kExitVerifyFailed = 4;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace flashtool
