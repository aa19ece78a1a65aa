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
#include <string>
#include <vector>

#include "board_link.h"
#include "mapped_file.h"
#include "session.h"

namespace flashtool {

struct IdentityMatch {
  Json json;              // {"installed", "capsule", "matches"}: platform, model, customer (null for none)
  std::string mismatch;   // why the capsule's image is refused, or empty
  std::string capsule;    // "platform R7314, model QV-N215L-T3-K8, customer SI", or empty
};

// The capsule image's ROM-id against the installed one (16 MiB each).
IdentityMatch CompareIdentity(const uint8_t* installed, const uint8_t* image);

// Opens the board, maps the installed flash and compares. Returns the installed image
// (16 MiB, board::MapFlash); adds "identity" to `fields`. Throws UsageError for a refused
// capsule, ending with what --force would do.
board::FlashImage CheckAgainstInstalled(Session& s, MappedFile& capsule, Json& fields,
                                           const char* with_force = "--force installs it anyway");

}  // namespace flashtool
