# boardkit_test(): one GoogleTest executable of a test area, the way every area builds its
# suites, so that an area's CMakeLists.txt says only what is its own:
#
#   boardkit_test(NAME
#     SOURCES      files...     the suite's sources, and any code compiled straight into it
#     LIBRARIES    targets...   linked besides GoogleTest's main (testsupport, hwax, ...)
#     INCLUDES     dirs...      extra include folders
#     DEFINITIONS  defs...      compile definitions (paths of the built files it runs)
#     DEPENDS      targets...   built before the suite runs (targets not in this build are skipped)
#     DISCOVERY    args...      extra arguments of gtest_discover_tests)
#
# Every suite reuses one precompiled header of GoogleTest, nlohmann-json and the standard
# headers (boardkit_test_pch, cmake/precompiled_headers.cmake): parsing those is most of the
# compile time of a test source. Sources from outside tests/ (the deliverables' own code compiled into a
# suite) are compiled without it, as they are everywhere else.
function(boardkit_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;INCLUDES;DEFINITIONS;DEPENDS;DISCOVERY")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
  if(arg_INCLUDES)
    target_include_directories(${name} PRIVATE ${arg_INCLUDES})
  endif()
  if(arg_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  endif()
  foreach(dependency ${arg_DEPENDS})
    if(TARGET ${dependency})
      add_dependencies(${name} ${dependency})
    endif()
  endforeach()
  if(TARGET boardkit_test_pch)
    target_precompile_headers(${name} REUSE_FROM boardkit_test_pch)
    foreach(source ${arg_SOURCES})
      get_filename_component(path ${source} ABSOLUTE)
      string(FIND "${path}" "${PROJECT_SOURCE_DIR}/tests/" at)
      if(NOT at EQUAL 0)
        set_source_files_properties(${source} TARGET_DIRECTORY ${name} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endif()
  gtest_discover_tests(${name} ${arg_DISCOVERY})
endfunction()
