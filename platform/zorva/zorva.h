// ZORVA: the host's item library.
//
// The plug-in sees only Register (stdcall, three cdecl callbacks). The host side keeps every
// registration in order so that a host can enumerate the items and call their callbacks.
// Freestanding for the plug-in's sake.
#pragma once

#include <cstdint>

#include "../callconv.h"

#if defined(BK_BUILDING_ZORVA)
#define ZORVA_API BK_EXPORT
#else
#define ZORVA_API
#endif

// Each callback takes one pointer (an ITEM_INFO buffer or an ITEM_STATUS record).
typedef void(BK_CDECL* ZORVA_CALLBACK)(void* record);

extern "C" {

// Called by the plug-in once per public item: describe, get, set.
ZORVA_API int BK_STDCALL Register(ZORVA_CALLBACK info, ZORVA_CALLBACK get, ZORVA_CALLBACK set);

// Host side.
ZORVA_API uint32_t ZorvaCount(void);
// Returns 1 and the callbacks of registration INDEX (0-based, registration order), else 0.
ZORVA_API int ZorvaGet(uint32_t index, ZORVA_CALLBACK* info, ZORVA_CALLBACK* get,
                       ZORVA_CALLBACK* set);
// Forgets every registration (before a plug-in is loaded again).
ZORVA_API void ZorvaReset(void);

}  // extern "C"
