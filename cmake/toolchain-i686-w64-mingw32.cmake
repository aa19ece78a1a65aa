# 32-bit Windows cross build (build-win32): boarditems32.dll, FlashAgentIa32.dll, HWAX.dll and
# ZORVA.dll for i686, and the 32-bit Wine test hosts.
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(BOARDKIT_MINGW_TRIPLE i686-w64-mingw32)
set(BOARDKIT_WINEARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
