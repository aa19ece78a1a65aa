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

#include "command.h"
#include "command_line.h"
#include "errors.h"
#include "generated_docs.h"
#include "session.h"
#include "tool_version.h"

namespace {

constexpr const char* kDescription =
    "boardctl: load the item plug-in on the virtual board and talk to its items through their callbacks";

constexpr const char* kFooter =
    "ITEM is an id in hex (0x00060001 or 00060001) or an item's exact name. 'boardctl help COMMAND'\n"
    "shows a command's options and examples.\n"
    "Exit codes: 0 the item answered OK (with or without DEFAULT), 1 any other item status,\n"
    "2 bad usage or bad input. The manual is docs/boardctl.md.";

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
  app.footer(kFooter);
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

  Selection selection;
  AddCommands(app, selection);
  tools_common::AddGeneratedDocsFlags(
      app, std::cout,
      {.program = "boardctl",
       .summary = "load the item plug-in on the virtual board and talk to its items",
       // Item names as the user's own board registers them.
       .value_words = {{"ITEM", "\"${COMP_WORDS[0]}\" \"${_tool_args[@]}\" items --json 2>/dev/null | "
                                "grep -o '\"name\":\"[^\"]*\"' | sed -e 's/^\"name\":\"//' -e 's/\"$//'"}},
       .passed_options = {"--board", "--plugin"}});

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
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
