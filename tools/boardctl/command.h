// The seam between boardctl's command line and its commands.
//
// Every command lives in its own file (cmd_*.cpp) and offers one function of type
// AddCommandFn. It adds its CLI11 subcommand under `parent`, binds the subcommand's options,
// and, when the subcommand is the one parsed, leaves in `selection` the runner that carries
// the command out on a Session. command_table.cpp lists these functions, each under the group
// it belongs to ("" for top level, "board" for the board's own state); adding a command is
// one new file and one line there.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "generated_docs.h"

namespace boardctl {

class Session;

// Carries out the parsed command. Returns the exit code (0, or 1 when an item answered with
// a status other than OK); throws UsageError for bad usage or input.
using Runner = std::function<int(Session&)>;

struct Selection {
  Runner run;
  std::string command;  // the parsed command's words ("get", "board show"), for JSON errors
};

using AddCommandFn = void (*)(CLI::App& parent, Selection& selection);

// Adds every command of the table (command_table.cpp) to `app`.
void AddCommands(CLI::App& app, Selection& selection);

// The examples of each command, by its words ("board show"), for its help and the man page.
std::vector<tools_common::DocsEntry> CommandExamples();

// The words of `sub` below the program: "get", "board show".
inline std::string CommandPath(const CLI::App* sub) {
  std::string path;
  for (const CLI::App* a = sub; a && a->get_parent(); a = a->get_parent())
    path = a->get_name() + (path.empty() ? "" : " " + path);
  return path;
}

// Helper for command files: makes `sub` choose `runner` when it is the parsed subcommand.
// A subcommand of its own that was parsed (`sensors plot`) has chosen already.
inline void Choose(CLI::App* sub, Selection& selection, Runner runner) {
  sub->callback([&selection, sub, runner = std::move(runner)] {
    if (!sub->get_subcommands().empty()) return;
    selection.run = runner;
    selection.command = CommandPath(sub);
  });
}

// Helper for command files: puts the command's options back to their defaults each time its
// subcommand is parsed, so that one parser, built once, reads every line of a script afresh.
template <class Options>
void FreshEachParse(CLI::App* sub, const std::shared_ptr<Options>& options) {
  sub->preparse_callback([options](std::size_t) { *options = Options{}; });
}

// The commands, one per file.
void AddItemsCommand(CLI::App& parent, Selection& selection);      // cmd_items.cpp
void AddGetCommand(CLI::App& parent, Selection& selection);        // cmd_get_set.cpp
void AddSetCommand(CLI::App& parent, Selection& selection);        // cmd_get_set.cpp
void AddScriptCommand(CLI::App& parent, Selection& selection);     // cmd_script.cpp
void AddLogCommand(CLI::App& parent, Selection& selection);        // cmd_log.cpp
void AddBoardInitCommand(CLI::App& parent, Selection& selection);  // cmd_board.cpp
void AddBoardShowCommand(CLI::App& parent, Selection& selection);  // cmd_board.cpp
void AddBoardResetCommand(CLI::App& parent, Selection& selection); // cmd_board.cpp
void AddBoardRebootCommand(CLI::App& parent, Selection& selection); // cmd_board_reboot.cpp
void AddBoardVarCommand(CLI::App& parent, Selection& selection);   // cmd_board_var.cpp
void AddBoardDiagnoseCommand(CLI::App& parent, Selection& selection);  // cmd_board_diagnose.cpp
void AddDoctorCommand(CLI::App& parent, Selection& selection);         // cmd_board_diagnose.cpp
void AddBoardImportAcpiCommand(CLI::App& parent, Selection& selection);  // cmd_board_import_acpi.cpp
void AddSensorsCommand(CLI::App& parent, Selection& selection);    // cmd_sensors.cpp
void AddSensorsPlotCommand(CLI::App& sensors, Selection& selection);  // cmd_sensors_plot.cpp
void AddBoardAdvanceCommand(CLI::App& parent, Selection& selection); // cmd_board_advance.cpp
void AddBoardProgrammerCommand(CLI::App& parent, Selection& selection);  // programmer/cmd_board_programmer.cpp
void AddHelpCommand(CLI::App& parent, Selection& selection);       // cmd_help.cpp
void AddWineCommand(CLI::App& parent, Selection& selection);       // cmd_wine.cpp
void AddServeCommand(CLI::App& parent, Selection& selection);      // serve/cmd_serve.cpp

}  // namespace boardctl
