// The state an update or check call runs under: its flag word, the tool's callback value and
// the record-store mark. The update procedure owns the one record and passes it down to the
// region writer and the flash requests, which read nothing else of the kind.
//
// The record outlives the call: the flash requests of a later type-1 pre-check follow the
// mode and callback of the last update or check call (zero at load: real mode, no callback).
#pragma once

#include <cstdint>

#include "status_codes.h"

struct UpdateState {
  uint32_t flags;            // 0 while FLUP_caller_id is 0
  uintptr_t callback;        // 0: no progress callback
  bool record_store_mark;    // set only while the record store is written

  bool CheckOnly() const { return (flags & FLAG_CHECK_ONLY) != 0; }
  bool FlagSet(uint32_t flag) const { return (flags & flag) != 0; }
};

// The record of the last update or check call.
const UpdateState& LastUpdateState();
