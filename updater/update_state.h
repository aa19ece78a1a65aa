// The state the update and check calls leave for the operations after them: the flag word and
// the tool's callback value of the last such call. The flash operations and a later type-1
// pre-check follow them.
#pragma once

#include <cstdint>

#include "status_codes.h"

extern uint32_t g_current_flags;
extern uintptr_t g_callback_value;

inline bool CheckOnly() { return (g_current_flags & FLAG_CHECK_ONLY) != 0; }
inline bool FlagSet(uint32_t flag) { return (g_current_flags & flag) != 0; }
