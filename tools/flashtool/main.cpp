// flashtool: the flash tool that loads the firmware-update library.
//
// It opens the virtual board through the driver's control interface (--board DIR, else the
// per-user state directory), loads the library (FlashAgentX64.so beside it, or --library
// PATH), writes FLUP_caller_id and calls the exports in the library's calling order.
// docs/flashtool.md is the manual.
//
// How a command is added (the seam): write tools/flashtool/cmd_<name>.cpp with a function
// Add<Name>Command(CLI::App& parent, Selection& selection) that adds the CLI11 subcommand and,
// with Choose(), the Runner that carries it out on the Session (session.h: library(),
// open_board(), Outcome()); the board is reached only through board_link.h; declare it in command.h, call it from AddCommands in flashtool.cpp and
// add the file to flashtool_core in CMakeLists.txt.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "flashtool.h"

int main(int argc, char** argv) {
  // Under a file-size limit a write past it fails with EFBIG, reported like a full disk,
  // instead of ending the run by SIGXFSZ.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  flashtool::Console console{std::cin, std::cout, std::cerr, isatty(0) && isatty(2), bool(isatty(2))};
  return flashtool::RunFlashtool(args, console);
}
