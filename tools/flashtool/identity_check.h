// The installed firmware against the capsule's, before the library sees either.
//
// The library compares only the installed firmware's ROM-id with the board it was built
// for; it would write the image of another board without a word. So the tool reads the
// installed flash (board side, no driver call) and compares the identity of the capsule's
// image with it: platform code, model and customer, the fields the library checks in the
// installed ROM-id. A mismatch, or an image without a ROM-id, is refused unless --force.
// When the installed flash has no ROM-id the library answers for it (STATUS_NOT_FOUND).
#pragma once

#include <cstdint>
#include <vector>

#include "session.h"

namespace flashtool {

// Opens the board, reads the installed flash and compares. Returns the installed image
// (16 MiB); adds "identity" to `fields`. Throws UsageError for a refused capsule.
std::vector<uint8_t> CheckAgainstInstalled(Session& s, std::vector<uint8_t>& capsule, Json& fields);

}  // namespace flashtool
