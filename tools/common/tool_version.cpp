// The version text from the generated headers (cmake/version.cmake). Only this file includes
// the commit, so a new commit rebuilds one small object.
#include "tool_version.h"

#include "boardkit/build_commit.h"
#include "boardkit/version.h"

namespace tools_common {

const char* ProjectVersion() { return BOARDKIT_VERSION; }
const char* BuildCommit() { return BOARDKIT_COMMIT; }

std::string VersionLine(const std::string& tool) {
  return tool + " " + BOARDKIT_VERSION + " (commit " + BOARDKIT_COMMIT + ")";
}

}  // namespace tools_common
