// The flash tool's exit codes and error type: those the two tools share
// (tools/common/tool_errors.h), and 4 of its own.
//
// A UsageError stops the command before the library sees anything. A failure status from the
// library is printed with its name and message (exit 1). A power loss leaves the state
// directory holding what was done (exit 3).
#pragma once

#include "tools/common/tool_errors.h"

namespace flashtool {

using tools_common::kExitFailureStatus;
using tools_common::kExitOk;
using tools_common::kExitPowerLoss;
using tools_common::kExitUsage;
using tools_common::UsageError;
// An update whose image does not read back as the capsule's, whatever the library answered.
inline constexpr int kExitVerifyFailed = 4;

}  // namespace flashtool
