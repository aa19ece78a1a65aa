// The command-line pieces that boardctl and flashtool share.
//
// Both tools open the same kind of board state directory, so their --board option reads the
// same; both parse with CLI11, whose own message for a misspelt or missing command ("A
// subcommand is required") names neither the word typed nor the commands there are.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace tools_common {

inline constexpr const char* kBoardOptionHelp =
    "Board state directory (default: $BOARDKIT_BOARD, else $XDG_STATE_HOME/boardkit, "
    "else ~/.local/state/boardkit)";

// A board named with --board is made, when new, only as the last level of its path: a
// mistyped folder above it is refused rather than grown into a tree. The message when the
// folder above `dir` is missing, else nothing.
std::optional<std::string> MissingBoardParent(const std::filesystem::path& dir);

struct ParseErrorText {
  std::string message;  // what went wrong, one line, without the program's name
  std::string path;     // the command the parse reached: "flashtool capsule", "boardctl board var"
};

// Describes the parse error `e` that `app` (named `program`) threw: an unknown command is
// named with the commands that exist there, a missing one with the list of them; any other
// error keeps CLI11's text.
ParseErrorText DescribeParseError(const CLI::App& app, const CLI::ParseError& e, const std::string& program);

// The words of a command line with the values that look like options ("-infmV", "--1mV",
// "-x50") moved behind a "--", where CLI11 reads them as the positionals they are: a word
// that begins with '-' and names no option of the command reached (or of those above it) is
// a value when that command takes positionals. A command line without such a word comes back
// as it was; so does everything of a command that passes its words on (prefix_command).
std::vector<std::string> DashValuesAsPositionals(const CLI::App& app, const std::vector<std::string>& args);

}  // namespace tools_common
