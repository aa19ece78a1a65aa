# 64-bit Windows cross build (build-win64): FlashAgentX64.dll and HWAX.dll for x86-64, and the
# 64-bit Wine test hosts.
#   cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(BOARDKIT_MINGW_TRIPLE x86_64-w64-mingw32)
set(BOARDKIT_WINEARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
