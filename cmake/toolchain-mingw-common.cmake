# Shared part of the mingw-w64 cross toolchains (toolchain-i686-w64-mingw32.cmake and
# toolchain-x86_64-w64-mingw32.cmake set BOARDKIT_MINGW_TRIPLE and include this file).
#
# - The -posix compiler variants, so std::thread and friends work in the stand-ins.
# - libgcc, libstdc++ and winpthread are linked statically into the stand-ins and the test
#   hosts: HWAX.dll, ZORVA.dll and the hosts then need no DLL beside them but each other.
#   The deliverables link -nostdlib and are not affected.
# - Tests run under Wine through the cross-compiling emulator, in a Wine prefix inside the
#   build directory, quiet and without the first-start prompts for Mono and Gecko.
# - The header-only Debian packages (nlohmann-json, CLI11) are arch-independent. They are
#   reached through a small prefix in the build tree that holds only their own folders, so
#   that /usr/include itself never lands on a mingw include path.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${BOARDKIT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BOARDKIT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BOARDKIT_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${BOARDKIT_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${BOARDKIT_MINGW_TRIPLE}-objdump)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# No system import libraries on every link line: the compiler driver adds what ordinary
# programs need, and the deliverables (-nostdlib) get only our own import libraries.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C program")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C++ program")

get_property(_boardkit_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
set(_boardkit_header_prefix ${CMAKE_BINARY_DIR}/mingw-header-packages)
foreach(_link include/nlohmann include/CLI share/cmake/nlohmann_json share/cmake/CLI11)
  if(NOT _boardkit_in_try_compile AND EXISTS /usr/${_link}
     AND NOT EXISTS ${_boardkit_header_prefix}/${_link})
    get_filename_component(_parent ${_boardkit_header_prefix}/${_link} DIRECTORY)
    file(MAKE_DIRECTORY ${_parent})
    file(CREATE_LINK /usr/${_link} ${_boardkit_header_prefix}/${_link} SYMBOLIC)
  endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${BOARDKIT_MINGW_TRIPLE} ${_boardkit_header_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(BOARDKIT_WINE wine)
if(BOARDKIT_WINE)
  set(BOARDKIT_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(BOARDKIT_WINE_ENV
      WINEPREFIX=${BOARDKIT_WINEPREFIX} WINEARCH=${BOARDKIT_WINEARCH} WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml=)
  set(CMAKE_CROSSCOMPILING_EMULATOR env ${BOARDKIT_WINE_ENV} ${BOARDKIT_WINE})
endif()
