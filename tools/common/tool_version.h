// The version line both tools print for --version: the project's version number (project()
// in the top CMakeLists.txt) and the commit the build came from.
#pragma once

#include <string>

namespace tools_common {

// "boardctl 1.0.0 (commit 0123456789ab)"
std::string VersionLine(const std::string& tool);

// The two parts on their own, for JSON output.
const char* ProjectVersion();
const char* BuildCommit();

}  // namespace tools_common
