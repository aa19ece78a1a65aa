# The Windows bundle (mingw-w64 builds): install rules of component "bundle" and the CPack
# ZIP configuration. scripts/package.sh builds a win32 and a win64 tree and runs CPack over
# both, which writes dist/boardkit-VERSION-windows.zip:
#   bin/x86/  boarditems32.dll, FlashAgentIa32.dll        (from the win32 tree)
#   bin/x64/  FlashAgentX64.dll                            (from the win64 tree)
#             each with its .def (with its LIBRARY line), its MinGW import library
#             lib<name>.dll.a and, where llvm-dlltool is found, <name>.lib for MSVC's linker
#   include/  boarditems.h, flashagent.h                   (win32 tree)
#   doc/      items.md, host-guide.md, flash-tool-guide.md, LICENSE.txt, VERSION.txt
include_guard(GLOBAL)

find_program(BOARDKIT_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)

# boardkit_bundle_dll(<target> <def> <folder>): installs the DLL, a .def naming it, and the
# import libraries into bin/<folder>.
function(boardkit_bundle_dll target def folder)
  set(dll $<TARGET_FILE_NAME:${target}>)
  get_target_property(output_name ${target} OUTPUT_NAME)
  file(READ ${def} text)
  string(REGEX REPLACE "(^|\n)LIBRARY[^\n]*" "" text "${text}")
  if(BOARDKIT_WIN64)
    string(REGEX REPLACE "@[0-9]+" "" text "${text}")
  endif()
  set(bundle_def ${CMAKE_BINARY_DIR}/bundle/${output_name}.def)
  file(WRITE ${bundle_def} "LIBRARY ${output_name}.dll\n${text}")
  install(FILES $<TARGET_FILE:${target}> ${bundle_def} DESTINATION bin/${folder} COMPONENT bundle)
  install(FILES $<TARGET_LINKER_FILE:${target}> DESTINATION bin/${folder} RENAME lib${output_name}.dll.a
          COMPONENT bundle)
  if(BOARDKIT_LLVM_DLLTOOL)
    if(BOARDKIT_WIN64)
      set(machine i386:x86-64)
      set(kill "")
    else()
      set(machine i386)
      set(kill -k)
    endif()
    set(lib ${CMAKE_BINARY_DIR}/bundle/${output_name}.lib)
    add_custom_command(OUTPUT ${lib}
                       COMMAND ${BOARDKIT_LLVM_DLLTOOL} -m ${machine} ${kill} -d ${bundle_def} -D ${output_name}.dll -l ${lib}
                       DEPENDS ${bundle_def}
                       COMMENT "MSVC import library ${output_name}.lib"
                       VERBATIM)
    add_custom_target(${target}_msvc_lib ALL DEPENDS ${lib})
    install(FILES ${lib} DESTINATION bin/${folder} COMPONENT bundle)
  endif()
endfunction()

if(BOARDKIT_WIN32)
  if(TARGET boarditems32)
    boardkit_bundle_dll(boarditems32 ${PROJECT_SOURCE_DIR}/items/framework/boarditems32.def x86)
  endif()
  if(TARGET FlashAgentIa32)
    boardkit_bundle_dll(FlashAgentIa32 ${PROJECT_SOURCE_DIR}/updater/FlashAgent.def x86)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/bundle_version.txt.in ${CMAKE_BINARY_DIR}/bundle/VERSION.txt @ONLY)
  install(FILES ${PROJECT_SOURCE_DIR}/include/boarditems.h ${PROJECT_SOURCE_DIR}/include/flashagent.h
          DESTINATION include COMPONENT bundle)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/items.md ${PROJECT_SOURCE_DIR}/docs/host-guide.md
                ${PROJECT_SOURCE_DIR}/docs/flash-tool-guide.md ${CMAKE_BINARY_DIR}/bundle/VERSION.txt
          DESTINATION doc COMPONENT bundle)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION doc RENAME LICENSE.txt COMPONENT bundle)
elseif(BOARDKIT_WIN64 AND TARGET FlashAgentX64)
  boardkit_bundle_dll(FlashAgentX64 ${PROJECT_SOURCE_DIR}/updater/FlashAgent.def x64)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME boardkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME boardkit-${PROJECT_VERSION}-windows)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_COMPONENTS_ALL bundle)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES OFF)
include(CPack)
