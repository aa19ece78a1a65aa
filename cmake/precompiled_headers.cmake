# boardkit_precompile(TARGET [GTEST] [CLI11]): a precompiled header for TARGET of the headers
# that nearly every source of the board, the tools and the tests includes: the standard
# library's containers and strings and nlohmann-json, with GoogleTest or CLI11 for the targets
# that use them. Parsing these is most of the compile time of such a source. Only headers that
# do not change with the project belong here, so that editing a project header never rebuilds
# a precompiled header.
function(boardkit_precompile target)
  set(headers <algorithm> <cstdint> <cstring> <filesystem> <fstream> <functional> <map> <memory>
              <optional> <set> <sstream> <string> <vector> <nlohmann/json.hpp>)
  if("GTEST" IN_LIST ARGN)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  if("CLI11" IN_LIST ARGN)
    list(APPEND headers <CLI/CLI.hpp>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
