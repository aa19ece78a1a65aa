// Calling-convention and export macros shared by the deliverables and the stand-ins.
//
// The plug-in and the 32-bit update library talk to the platform with stdcall on i686;
// every other build uses the platform's only convention. Nothing here needs a library.
#pragma once

#if defined(__i386__)
#define BK_STDCALL __attribute__((stdcall))
#define BK_CDECL __attribute__((cdecl))
#else
#define BK_STDCALL
#define BK_CDECL
#endif

#if defined(_WIN32)
// A Windows DLL exports exactly what its .def file lists (cmake/windows_link.cmake), so the
// sources carry no export directives of their own.
#define BK_EXPORT
#define BK_IMPORT __declspec(dllimport)
#else
#define BK_EXPORT __attribute__((visibility("default")))
#define BK_IMPORT
#endif

// Stand-in libraries mark their exported surface with BK_PLATFORM_API; the library itself
// is compiled with BK_BUILDING_<NAME> so that the same header exports there and imports elsewhere.
