// flashtool's command line as a function, so that tests run it in-process on the board they
// describe: parses the arguments, runs the one command on a Session and finishes it (board
// saved, trace written). Returns the exit code: 0 success, 1 a failure status from the
// library, 2 bad usage or bad input.
#pragma once

#include <string>
#include <vector>

#include "session.h"

namespace flashtool {

// `args` without the program name.
int RunFlashtool(const std::vector<std::string>& args, Console console);

}  // namespace flashtool
