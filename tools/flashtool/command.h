// The seam between flashtool's command line and its commands.
//
// Every command lives in its own file (cmd_*.cpp) and offers one function that adds its
// CLI11 subcommand under `parent`, binds the subcommand's options, and, when the subcommand
// is the one parsed, leaves in `selection` the runner that carries it out on a Session.
// flashtool.cpp lists these functions; adding a command is one new file and one line there.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

namespace flashtool {

class Session;

// Carries out the parsed command; returns the exit code. Throws UsageError for bad usage or
// input.
using Runner = std::function<int(Session&)>;

struct Selection {
  std::string command;  // "check", "capsule build", ...
  Runner run;
};

inline void Choose(CLI::App* sub, Selection& selection, std::string name, Runner runner) {
  sub->callback([&selection, name = std::move(name), runner = std::move(runner)] {
    selection.command = name;
    selection.run = runner;
  });
}

void AddHelpCommand(CLI::App& parent, Selection& selection);      // cmd_help.cpp
void AddVersionCommand(CLI::App& parent, Selection& selection);   // cmd_version.cpp
void AddCheckCommand(CLI::App& parent, Selection& selection);     // cmd_check.cpp
void AddUpdateCommand(CLI::App& parent, Selection& selection);    // cmd_update.cpp
void AddVerifyCommand(CLI::App& parent, Selection& selection);    // cmd_verify.cpp
void AddReadCommand(CLI::App& parent, Selection& selection);      // cmd_read.cpp
void AddPrecheckCommand(CLI::App& parent, Selection& selection);  // cmd_precheck.cpp
void AddCapsuleCommands(CLI::App& parent, Selection& selection);  // cmd_capsule.cpp

// Adds the --flags option (names or a hex word) to a subcommand.
void AddFlagsOption(CLI::App* sub, std::string& flags);

}  // namespace flashtool
