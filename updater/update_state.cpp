// Flag word and callback value of the last update or check call (zero at load).
#include "update_state.h"

uint32_t g_current_flags = 0;
uintptr_t g_callback_value = 0;
