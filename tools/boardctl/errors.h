// boardctl's exit codes and error type: those the two tools share (tools/common/tool_errors.h).
// An item's failure status sets exit code 1.
#pragma once

#include "tools/common/tool_errors.h"

namespace boardctl {

using tools_common::kExitOk;
using tools_common::kExitPowerLoss;
using tools_common::kExitUsage;
using tools_common::UsageError;
inline constexpr int kExitItemStatus = tools_common::kExitFailureStatus;

}  // namespace boardctl
