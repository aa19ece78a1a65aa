# How our Windows DLLs are linked (mingw-w64 cross builds only).
#
# Every DLL's surface is written once, in a .def file beside its sources, in the i686 form:
# stdcall functions carry their decoration (GetPortVal@12), cdecl functions and data do not
# (HwaxOpenBoard, FLUP_mb DATA), and the LIBRARY line gives the name the export directory
# records. From that one file dlltool makes both sides:
#   - the export object linked into the DLL itself, so the DLL exports exactly what the
#     .def lists, under undecorated names (--kill-at), whatever the sources mark dllexport;
#   - the import library that importers link against, so that a deliverable's imports come
#     only from our own declarations and never from mingw's libkernel32.a.
# For x86-64 the decorations are stripped from a copy of the .def (there is no stdcall there).
# One .def can serve two DLLs of different names (the 32- and 64-bit update libraries): it
# then has no LIBRARY line and the caller passes DLL_NAME.
#
#   boardkit_windows_imports(<target> <def>)     INTERFACE target carrying the import library
#   boardkit_windows_dll(<target> DEF <def> [DLL_NAME <name>] [ENTRY <symbol>|0]
#                        [DOS_MARKER <text>] [DESCRIPTION <text>])
#       names the DLL after the .def and links its export object and a VERSIONINFO resource
#       (the project's version, DESCRIPTION as its FileDescription); the import library the
#       target hands to whoever links it is replaced by the one made from the .def; ENTRY
#       sets the entry point (decorated symbol, e.g. _BoardItemsEntry@12; 0 for a DLL without
#       one); DOS_MARKER stamps the stub and recomputes the checksum.
include_guard(GLOBAL)

# Debian's python3 (scripts/deps.sh installs it) before whatever else is on PATH.
find_program(Python3_EXECUTABLE python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(BOARDKIT_PE_POSTLINK ${CMAKE_CURRENT_LIST_DIR}/pe_postlink.py CACHE INTERNAL "")

# The .def as dlltool needs it for this target architecture; sets <out_var> to its path and
# <name_var> to the DLL name (<dll_name> if given, else the LIBRARY line's).
function(_boardkit_arch_def def dll_name out_var name_var)
  get_filename_component(def ${def} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  file(READ ${def} text)
  if(dll_name)
    set(${name_var} ${dll_name} PARENT_SCOPE)
  elseif(text MATCHES "(^|\n)LIBRARY[ \t]+\"?([A-Za-z0-9_.]+)\"?")
    set(${name_var} ${CMAKE_MATCH_2} PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${def}: no LIBRARY line and no DLL_NAME given")
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    string(REGEX REPLACE "@[0-9]+" "" text "${text}")
    get_filename_component(base ${def} NAME)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/def-x64/${base})
    file(CONFIGURE OUTPUT ${def} CONTENT "${text}" @ONLY)
  endif()
  set(${out_var} ${def} PARENT_SCOPE)
endfunction()

function(_boardkit_dlltool_flags out_var)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(${out_var} --kill-at PARENT_SCOPE)
  else()
    set(${out_var} "" PARENT_SCOPE)
  endif()
endfunction()

function(boardkit_windows_imports target def)
  _boardkit_arch_def(${def} "" arch_def dll_name)
  _boardkit_dlltool_flags(flags)
  set(lib ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/lib${target}.a)
  add_custom_command(
    OUTPUT ${lib}
    COMMAND ${CMAKE_DLLTOOL} ${flags} --input-def ${arch_def} --dllname ${dll_name}
            --output-lib ${lib}
    DEPENDS ${arch_def}
    COMMENT "Import library for ${dll_name}"
    VERBATIM)
  add_custom_target(${target}_implib DEPENDS ${lib})
  add_library(${target} INTERFACE)
  add_dependencies(${target} ${target}_implib)
  target_link_libraries(${target} INTERFACE ${lib})
endfunction()

function(boardkit_windows_dll target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DEF;DLL_NAME;ENTRY;DOS_MARKER;DESCRIPTION" "")
  _boardkit_arch_def(${arg_DEF} "${arg_DLL_NAME}" arch_def dll_name)
  _boardkit_dlltool_flags(flags)
  string(REGEX REPLACE "\\.[dD][lL][lL]$" "" output_name ${dll_name})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output_name} PREFIX "" SUFFIX ".dll")

  set(exports ${CMAKE_CURRENT_BINARY_DIR}/${target}-exports.o)
  add_custom_command(
    OUTPUT ${exports}
    COMMAND ${CMAKE_DLLTOOL} ${flags} --input-def ${arch_def} --dllname ${dll_name}
            --output-exp ${exports}
    DEPENDS ${arch_def}
    COMMENT "Export table of ${dll_name}"
    VERBATIM)
  set_source_files_properties(${exports} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE ${exports})

  # VERSIONINFO, compiled here with windres so that the target's C++ flags never reach it.
  set(BK_RC_NAME ${output_name})
  if(arg_DESCRIPTION)
    set(BK_RC_DESCRIPTION "${arg_DESCRIPTION}")
  else()
    set(BK_RC_DESCRIPTION "Boardkit ${output_name}")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.res.o)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/versioninfo.rc.in ${rc} @ONLY)
  add_custom_command(
    OUTPUT ${res}
    COMMAND ${CMAKE_RC_COMPILER} -I ${BOARDKIT_GENERATED_DIR} -i ${rc} -o ${res}
    DEPENDS ${rc} ${BOARDKIT_GENERATED_DIR}/boardkit/version.h
    COMMENT "VERSIONINFO of ${dll_name}"
    VERBATIM)
  set_source_files_properties(${res} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE ${res})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_link_options(${target} PRIVATE -Wl,--kill-at)
  endif()
  if(DEFINED arg_ENTRY)
    target_link_options(${target} PRIVATE -Wl,--entry=${arg_ENTRY})
  endif()
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} ${flags} --input-def ${arch_def} --dllname ${dll_name}
            --output-lib $<TARGET_LINKER_FILE:${target}>
    VERBATIM)
  if(DEFINED arg_DOS_MARKER)
    add_custom_command(
      TARGET ${target} POST_BUILD
      COMMAND ${Python3_EXECUTABLE} ${BOARDKIT_PE_POSTLINK} $<TARGET_FILE:${target}>
              --dos-marker ${arg_DOS_MARKER}
      COMMENT "File marker and checksum of ${dll_name}"
      VERBATIM)
  endif()
endfunction()
