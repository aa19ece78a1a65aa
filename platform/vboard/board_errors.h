// What building or opening a board raises when the fault is in its input, not in the board.
#pragma once

#include <stdexcept>

namespace vboard {

// Raised for a malformed profile or state: names the file and the offending key or line.
struct ProfileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The board's lock could not be had (in use, or its lock file cannot be opened): nothing is
// wrong with the board itself, so starting it afresh would not help.
struct BoardLockError : ProfileError {
  using ProfileError::ProfileError;
};

}  // namespace vboard
