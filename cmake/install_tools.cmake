# The Linux install of the two tools (native build): cmake --install BUILD --prefix P gives
#   P/bin/boardctl, P/bin/flashtool
#   P/lib/boardkit/     the libraries they link and load: libhwax.so, libboardkit_firmware.so, libzorva.so,
#                       libkernel32.so, boarditems32.so, FlashAgentX64.so, boardctl_lookups.so
#   P/share/man/man1/boardctl.1, flashtool.1
#   P/share/bash-completion/completions/boardctl, flashtool
# The tools' RPATH is $ORIGIN/../lib/boardkit and the libraries' is $ORIGIN, so an install
# works wherever it is put (DESTDIR too); the tools find the libraries they dlopen in the
# same folder (tools/common/library_path.h). The board profile is compiled into libhwax.so.
# Man pages and completions are made at build time from the tools' own command trees
# (tools/common/generated_docs.h) and also lie in the build tree under share/.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(_tool_targets boardctl flashtool)
set(_library_targets hwax boardkit_firmware zorva kernel32 boarditems32 FlashAgentX64 boardctl_lookups)
foreach(t ${_tool_targets} ${_library_targets})
  if(NOT TARGET ${t})
    message(STATUS "install: ${t} is not built; no install rules for the tools")
    return()
  endif()
endforeach()

set_target_properties(${_tool_targets} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/boardkit")
set_target_properties(${_library_targets} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${_tool_targets} RUNTIME DESTINATION bin COMPONENT tools)
install(TARGETS ${_library_targets} LIBRARY DESTINATION lib/boardkit COMPONENT tools)

set(_generated_docs "")
foreach(tool ${_tool_targets})
  set(man ${CMAKE_BINARY_DIR}/share/man/man1/${tool}.1)
  set(completion ${CMAKE_BINARY_DIR}/share/bash-completion/completions/${tool})
  foreach(pair "${man}|--man-page" "${completion}|--bash-completion")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 output)
    list(GET pair 1 arg)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:${tool}> -DARG=${arg} -DOUTPUT=${output}
              -P ${PROJECT_SOURCE_DIR}/cmake/run_to_file.cmake
      DEPENDS ${tool} ${PROJECT_SOURCE_DIR}/cmake/run_to_file.cmake
      COMMENT "${tool} ${arg}"
      VERBATIM)
    list(APPEND _generated_docs ${output})
  endforeach()
  install(FILES ${man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tools)
endforeach()
add_custom_target(boardkit_tool_docs ALL DEPENDS ${_generated_docs})
