// Where a tool finds the native libraries it loads with dlopen (the plug-in, the update
// library, boardctl's firmware lookups).
//
// In the build tree every library lies beside the tools in build/bin. An installed tool lies
// in PREFIX/bin and its libraries in PREFIX/lib/boardkit (cmake --install), the folder its
// RPATH names too. A library beside the executable wins, so a build tree never reaches into
// an install or the other way round.
#pragma once

#include <filesystem>
#include <string>

namespace tools_common {

// The library `file` ("boarditems32.so") beside the running executable, else in
// ../lib/boardkit from it; when neither exists, the path beside the executable (so that the
// caller's error names it).
std::filesystem::path ToolLibraryPath(const std::string& file);

}  // namespace tools_common
