// ZORVA: keeps every Register call in order for the host to enumerate.
#include "zorva.h"

#include <vector>

namespace {

// Collects callback triples from Register in one process-wide list, which the host reads by count
// and index and empties with ZorvaReset; duplicates are kept.
struct Registration {
  ZORVA_CALLBACK info;
  ZORVA_CALLBACK get;
  ZORVA_CALLBACK set;
};

// Built on first use, so registration does not depend on static initialization order.
std::vector<Registration>& Registrations() {
  static std::vector<Registration> list;
  return list;
}

}  // namespace

extern "C" {

ZORVA_API int BK_STDCALL Register(ZORVA_CALLBACK info, ZORVA_CALLBACK get, ZORVA_CALLBACK set) {
  // A failed allocation becomes 0, since no exception may cross the C interface.
  try {
    Registrations().push_back({info, get, set});
    return 1;
  } catch (...) {
    return 0;
  }
}

ZORVA_API uint32_t ZorvaCount(void) { return static_cast<uint32_t>(Registrations().size()); }

// Null outputs are skipped; an index out of range writes nothing.
ZORVA_API int ZorvaGet(uint32_t index, ZORVA_CALLBACK* info, ZORVA_CALLBACK* get,
                       ZORVA_CALLBACK* set) {
  if (index >= Registrations().size()) return 0;
  const Registration& r = Registrations()[index];
  if (info) *info = r.info;
  if (get) *get = r.get;
  if (set) *set = r.set;
  return 1;
}

ZORVA_API void ZorvaReset(void) { Registrations().clear(); }

}  // extern "C"
