// A fresh virtual board for a test: the built-in default profile with the test's changes.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/vboard/board.h"

namespace testsupport {

// Makes a new in-memory board current: the default profile with `patch` applied as a JSON
// merge patch (RFC 7386: objects merge, null removes a key). The trace starts empty and the
// host library forgets every registration. Throws vboard::ProfileError for a bad profile.
vboard::Board& OpenFreshBoard(const nlohmann::json& patch = nlohmann::json::object());

}  // namespace testsupport
