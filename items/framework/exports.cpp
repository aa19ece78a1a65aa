// The plug-in's exports main, mainA and mainW: stdcall with four 32-bit arguments, no
// effect. The host only needs them present.
//
// The function behind "main" carries another C++ name: the compiler treats a function
// called main specially (on Windows it calls the C runtime's start-up from it).
#include <cstdint>

#include "../../platform/callconv.h"

#if defined(_WIN32) && defined(__i386__)
#define BK_SYMBOL(name, arg_bytes) __asm__("_" name "@" #arg_bytes)
#else
#define BK_SYMBOL(name, arg_bytes) __asm__(name)
#endif

extern "C" {

BK_EXPORT void BK_STDCALL PluginMain(uint32_t, uint32_t, uint32_t, uint32_t)
    BK_SYMBOL("main", 16);

BK_EXPORT void BK_STDCALL PluginMain(uint32_t, uint32_t, uint32_t, uint32_t) {}

BK_EXPORT void BK_STDCALL mainA(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  PluginMain(a, b, c, d);
}

BK_EXPORT void BK_STDCALL mainW(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  PluginMain(a, b, c, d);
}

}  // extern "C"
