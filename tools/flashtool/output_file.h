// flashtool's output files are the tools' shared ones (tools/common/output_file.h).
#pragma once

#include "tools/common/output_file.h"

namespace flashtool {

using tools_common::CheckOutput;
using tools_common::OutputPiece;
using tools_common::WriteOutput;

}  // namespace flashtool
