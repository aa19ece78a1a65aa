// The command table: which commands boardctl has, and under which group.
#include <map>
#include <string>

#include "command.h"

namespace boardctl {

namespace {

struct CommandGroup {
  const char* name;
  const char* help;
};

struct CommandEntry {
  const char* group;  // "" for a top-level command
  AddCommandFn add;
};

constexpr CommandGroup kGroups[] = {
    {"board", "The virtual board's own state (not the plug-in's): init, show, reset, reboot, var, advance"},
};

constexpr CommandEntry kCommands[] = {
    {"", AddItemsCommand},
    {"", AddGetCommand},
    {"", AddSetCommand},
    {"", AddScriptCommand},
    {"", AddLogCommand},
    {"", AddSensorsCommand},
    {"board", AddBoardInitCommand},
    {"board", AddBoardShowCommand},
    {"board", AddBoardResetCommand},
    {"board", AddBoardRebootCommand},
    {"board", AddBoardVarCommand},
    {"board", AddBoardAdvanceCommand},
};

}  // namespace

void AddCommands(CLI::App& app, Selection& selection) {
  std::map<std::string, CLI::App*> groups;
  for (const CommandEntry& entry : kCommands) {
    CLI::App* parent = &app;
    if (*entry.group) {
      CLI::App*& group = groups[entry.group];
      if (!group) {
        for (const CommandGroup& g : kGroups) {
          if (std::string(g.name) == entry.group) group = app.add_subcommand(g.name, g.help);
        }
        group->require_subcommand(1);
      }
      parent = group;
    }
    entry.add(*parent, selection);
  }
}

}  // namespace boardctl
