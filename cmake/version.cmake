# The project's version and the commit a build came from, for the tools and the DLLs.
#
# The version is the one in project() of the top CMakeLists.txt. Two generated headers carry
# it, both under ${CMAKE_BINARY_DIR}/generated:
#   boardkit/version.h       BOARDKIT_VERSION "x.y.z" and its three numbers (written when
#                            CMake configures; the DLLs' VERSIONINFO resources include it)
#   boardkit/build_commit.h  BOARDKIT_COMMIT, the commit checked out when the build ran, with
#                            "-dirty" when tracked files differ from it ("unknown" outside
#                            git). Refreshed on every build, rewritten only when it changes.
# Link `boardkit_version` to reach both.
include_guard(GLOBAL)

set(BOARDKIT_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${BOARDKIT_GENERATED_DIR}/boardkit/version.h @ONLY)

set(_boardkit_commit_header ${BOARDKIT_GENERATED_DIR}/boardkit/build_commit.h)
find_package(Git QUIET)
add_custom_target(boardkit_build_commit
  COMMAND ${CMAKE_COMMAND} -DGIT=${GIT_EXECUTABLE} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DOUTPUT=${_boardkit_commit_header} -P ${CMAKE_CURRENT_LIST_DIR}/write_build_commit.cmake
  BYPRODUCTS ${_boardkit_commit_header}
  COMMENT ""
  VERBATIM)

add_library(boardkit_version INTERFACE)
target_include_directories(boardkit_version INTERFACE ${BOARDKIT_GENERATED_DIR})
add_dependencies(boardkit_version boardkit_build_commit)
