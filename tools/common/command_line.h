// The command-line pieces that boardctl and flashtool share.
//
// Both tools open the same kind of board state directory, so their --board option reads the
// same; both parse with CLI11, whose own message for a misspelt or missing command ("A
// subcommand is required") names neither the word typed nor the commands there are.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace tools_common {

inline constexpr const char* kBoardOptionHelp =
    "Board state directory (default: $BOARDKIT_BOARD, else $XDG_STATE_HOME/boardkit, "
    "else ~/.local/state/boardkit)";

struct ParseErrorText {
  std::string message;  // what went wrong, one line, without the program's name
  std::string path;     // the command the parse reached: "flashtool capsule", "boardctl board var"
};

// Describes the parse error `e` that `app` (named `program`) threw: an unknown command is
// named with the commands that exist there, a missing one with the list of them; any other
// error keeps CLI11's text.
ParseErrorText DescribeParseError(const CLI::App& app, const CLI::ParseError& e, const std::string& program);

}  // namespace tools_common
