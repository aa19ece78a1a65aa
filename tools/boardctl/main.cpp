// boardctl: the host program that a tuning application would be.
//
// It opens the virtual board (--board DIR, else the per-user state directory), loads the item
// plug-in so that its process attach registers every public item with ZORVA, and then talks
// to the items only through the three callbacks each one registered. One run is one load of
// the plug-in; at the end the board's state is saved. docs/boardctl.md is the manual.
//
// How a command is added (the seam):
//   1. Write tools/boardctl/cmd_<name>.cpp with a function
//        void Add<Name>Command(CLI::App& parent, Selection& selection);
//      that adds the CLI11 subcommand and its options under `parent` and, with Choose(),
//      the Runner that carries it out on the Session (session.h: board(), host(), Emit()).
//      Throw UsageError for bad usage or input; return kExitItemStatus when an item answered
//      with a status other than OK.
//   2. Declare it in command.h and add one line to kCommands in command_table.cpp, under
//      its group ("" for top level, "board" for the board's own state). A new group is one
//      line in kGroups there. The file goes into boardctl_core in CMakeLists.txt.
// Scripts (cmd_script.cpp) build their lines' parsers from the same table, so a new command
// works in scripts too.
#include <algorithm>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "command_line.h"
#include "errors.h"
#include "generated_docs.h"
#include "session.h"
#include "tool_version.h"

namespace {

constexpr const char* kDescription =
    "boardctl: load the item plug-in on the virtual board and talk to its items through their callbacks";

// What the exit codes mean: for the help footers and the man page alike.
const std::vector<tools_common::DocsEntry> kExitCodes = {
    {"0", "success: the item answered OK (with or without DEFAULT)"},
    {"1", "an item answered with another status (or sensors --fail-on-alarm saw an alarm)"},
    {"2", "bad usage or bad input (an unknown item, a value out of range, a board that cannot be opened or "
          "saved)"},
    {"3", "the virtual board lost power or was reset during the command (a fault rule); its state is saved as "
          "the loss left it"},
};

constexpr const char* kFooterStart =
    "ITEM is an id in hex (0x00060001 or 00060001) or an item's exact name. 'boardctl help COMMAND'\n"
    "shows a command's options and examples; 'man boardctl' the whole manual (docs/boardctl.md).\n";

tools_common::DocsOptions ManualFacts() {
  return {
      .program = "boardctl",
      .summary = "load the item plug-in on the virtual board and talk to its items",
      .description =
          "boardctl is the host program that a tuning application would be. It opens the virtual board (a "
          "state directory), loads the item plug-in so that its process attach registers every public item, "
          "and then talks to the items only through the callbacks each one registered: describe, get and set. "
          "One run is one load of the plug-in; at the end the board's state is saved.\n\n"
          "ITEM is an item's id in hex (0x00060001 or 00060001) or its exact name. Global options go before "
          "the command and are also accepted after it. With --json every command prints one JSON document "
          "on one line, an error too: {\"command\": ..., \"error\": ...}.\n\n"
          "boardctl wine ends with the exit status of the Windows program's launcher.",
      .exit_codes = kExitCodes,
      .environment =
          {{"BOARDKIT_BOARD", "The board's state directory when --board is not given."},
           {"XDG_STATE_HOME", "Without --board and BOARDKIT_BOARD the board is $XDG_STATE_HOME/boardkit, or "
                              "~/.local/state/boardkit when it is unset."},
           {"BOARDKIT_LOCK_WAIT_MS", "How long a run waits for another run's lock on the board, in "
                                     "milliseconds (default 30000); then it stops with exit code 2."},
           {"BOARDKIT_RUN_WINDOWS", "The launcher boardctl wine runs (default: scripts/run-windows.sh of the "
                                    "source tree boardctl was built from)."},
           {"COLUMNS", "The width sensors --watch fits its lines to when it cannot ask the terminal."}},
      .files = {{"DIR", "The board's state directory: --board DIR, else $BOARDKIT_BOARD, else "
                         "$XDG_STATE_HOME/boardkit, else ~/.local/state/boardkit."},
                {"DIR/profile.json", "The board's profile: its devices, tables and fault rules "
                                     "(docs/board-profile.md); boardctl board show --json prints it."},
                {"DIR/flash.bin", "The board's 16 MiB flash chip."},
                {"DIR/variables.json", "The board firmware's UEFI variables (boardctl board var)."},
                {"DIR/clock.json", "The board's virtual clock."},
                {"DIR/*.json", "The saved state of each device model (boardctl board show --state)."},
                {"DIR/.lock", "The lock a run holds on the board while it works."}},
      .examples = {{"boardctl items", "Every registered item, in registration order."},
                   {"boardctl get \"DRAM Voltage\"", "Read one item, by name (or by id: 0x0302001B)."},
                   {"boardctl set \"Actual VRM Core Voltage\" -50mV --apply",
                    "Set an item in its unit and apply it to the hardware now."},
                   {"boardctl sensors --watch 2 --count 5", "Read every sensor five times, two seconds apart."},
                   {"boardctl --board /tmp/b board init", "Make /tmp/b a fresh board of the built-in profile."}},
      .see_also = "flashtool(1); docs/boardctl.md, docs/items.md and docs/board-profile.md in the sources.",
      // Item names as the user's own board registers them; a board that does not exist yet is
      // not made for a completion.
      .value_words = {{"ITEM", "\"${COMP_WORDS[0]}\" \"${_tool_args[@]}\" --existing-board items --json 2>/dev/null | "
                               "grep -o '\"name\":\"[^\"]*\"' | sed -e 's/^\"name\":\"//' -e 's/\"$//'"}},
      .passed_options = {"--board", "--plugin"}};
}

// Under --json every error is also one JSON object on stdout, so that a program reading the
// documents sees it: {"command": "get", "error": "..."} (command null when none was parsed).
void PrintJsonError(const std::string& command, const std::string& error) {
  const boardctl::Json j{{"command", command.empty() ? boardctl::Json(nullptr) : boardctl::Json(command)},
                         {"error", error}};
  std::cout << j.dump(-1, ' ', false, boardctl::Json::error_handler_t::replace) << '\n';
}

// --json as given on the command line, for errors found before the options are parsed.
bool JsonAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--json") return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace boardctl;
  // Under a file-size limit a write past it fails with EFBIG, reported like a full disk,
  // instead of ending the run by SIGXFSZ.
  std::signal(SIGXFSZ, SIG_IGN);

  CLI::App app{kDescription, "boardctl"};
  app.footer(kFooterStart + tools_common::ExitCodesText(kExitCodes));
  app.fallthrough();  // global options may also follow the command
  app.set_version_flag("--version", tools_common::VersionLine("boardctl"));
  app.require_subcommand(1);

  GlobalOptions options;
  app.add_option("--board", options.board, tools_common::kBoardOptionHelp)->type_name("DIR");
  app.add_option("--plugin", options.plugin, "Plug-in to load (default: boarditems32.so beside boardctl, else in ../lib/boardkit)")
      ->type_name("PATH");
  app.add_flag("--json", options.json, "Print one JSON document per command");
  app.add_flag("--log", options.log, "Print the plug-in's debug-output lines after the command");
  app.add_option("--trace", options.trace, "Write the board's trace (hardware accesses, debug output) to FILE "
                                           "as JSON lines")
      ->type_name("FILE");

  app.add_flag("--existing-board", options.existing_board,
               "Work only on a board that exists: the completion asks for item names this way, and must "
               "never make a board")
      ->group("");

  Selection selection;
  AddCommands(app, selection);
  tools_common::SetCommandFooters(app, CommandExamples(), kExitCodes);
  tools_common::AddGeneratedDocsFlags(app, std::cout, ManualFacts(), CommandExamples());

  try {
    // CLI11 takes the words last first.
    std::vector<std::string> words =
        tools_common::DashValuesAsPositionals(app, std::vector<std::string>(argv + 1, argv + argc));
    std::reverse(words.begin(), words.end());
    app.parse(words);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    if (JsonAsked(argc, argv)) {
      const boardctl::Json j{{"command", "--version"},
                             {"tool", "boardctl"},
                             {"version", tools_common::ProjectVersion()},
                             {"commit", tools_common::BuildCommit()}};
      std::cout << j.dump() << '\n';
      return kExitOk;
    }
    return app.exit(e);
  } catch (const CLI::Success&) {
    return 0;  // --man-page, --bash-completion
  } catch (const CLI::ParseError& e) {
    const tools_common::ParseErrorText text = tools_common::DescribeParseError(app, e, "boardctl");
    if (JsonAsked(argc, argv))
      PrintJsonError(text.path.substr(std::min(text.path.size(), sizeof("boardctl"))), text.message);
    std::cerr << "boardctl: " << text.message << "; see 'boardctl --help' or 'boardctl COMMAND --help'\n";
    return kExitUsage;
  }

  Session session(options, std::cout, std::cerr);
  session.set_command(selection.command);
  int code = kExitUsage;
  std::string error;
  try {
    session.OpenTrace();
    code = session.Run(selection.run);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // The board is saved and the trace written even when the command failed: what the plug-in
  // already did to the board happened. A trace that could not be opened stopped the run
  // before anything happened.
  try {
    session.Finish();
  } catch (const std::exception& e) {
    if (!error.empty()) std::cerr << "boardctl: " << error << '\n';
    error = e.what();
  }
  if (!error.empty()) {
    if (options.json && !session.error_emitted()) PrintJsonError(selection.command, error);
    std::cerr << "boardctl: " << error << '\n';
    return kExitUsage;
  }
  return code;
}
