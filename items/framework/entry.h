// The plug-in's process entry.
//
// On process attach (reason 1) it runs the twelve group initialisers in order; every item
// is built and registered then. Every other reason does nothing. Always returns 1. On
// Windows this is the DLL's entry point; natively an ELF constructor and destructor call it
// with reasons 1 and 0.
#pragma once

#include <cstdint>

#include "../../platform/callconv.h"

constexpr uint32_t kReasonProcessDetach = 0;
constexpr uint32_t kReasonProcessAttach = 1;

extern "C" int BK_STDCALL BoardItemsEntry(void* module, uint32_t reason, void* reserved);
