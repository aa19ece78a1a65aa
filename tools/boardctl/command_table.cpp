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

// The group text must be "" or match a name in kGroups exactly, because AddCommands looks the
// group's subcommand up by that text.
struct CommandEntry {
  const char* group;  // "" for a top-level command
  AddCommandFn add;
};

// The help text names the group's commands by hand, so a command added to or removed from the
// board rows of kCommands needs the same change here.
constexpr CommandGroup kGroups[] = {
    {"board", "The virtual board's own state (not the plug-in's): init, import-acpi, show, reset, reboot, var, advance, "
              "diagnose, programmer"},
};

// Commands are registered in this order, and a group is created when its first row is reached, so
// the board group comes after the top-level commands.
constexpr CommandEntry kCommands[] = {
    {"", AddHelpCommand},
    {"", AddItemsCommand},
    {"", AddGetCommand},
    {"", AddSetCommand},
    {"", AddScriptCommand},
    {"", AddLogCommand},
    {"", AddDoctorCommand},
    {"", AddSensorsCommand},
    {"", AddWineCommand},
    {"", AddServeCommand},
    {"board", AddBoardInitCommand},
    {"board", AddBoardShowCommand},
    {"board", AddBoardResetCommand},
    {"board", AddBoardRebootCommand},
    {"board", AddBoardVarCommand},
    {"board", AddBoardDiagnoseCommand},
    {"board", AddBoardImportAcpiCommand},
    {"board", AddBoardAdvanceCommand},
    {"board", AddBoardProgrammerCommand},
};

// The examples that end each command's help, by the command's words.
struct ExampleRow {
  // The words as CommandPath joins them, with one space between: "board var get" for a subcommand
  // two levels down.
  const char* command;
  const char* examples;
};

// Nested commands such as "sensors plot" and "board var list" have rows here although kCommands
// has none for them: their parent command adds them itself.
constexpr ExampleRow kExamples[] = {
    {"help", "boardctl help set\nboardctl help board show"},
    {"items", "boardctl items\nboardctl --json items"},
    {"get", "boardctl get CPU\nboardctl --json get \"Global Core SVID Voltage\""},
    {"set", "boardctl set \"Actual VRM Core Voltage\" -50mV --apply\n"
            "boardctl set \"Fast Boot\" auto --save\n"
            "boardctl set \"Global Core SVID Voltage\" offset=-50mV target=1.2V"},
    {"script", "printf 'get CPU\\nget \"Chassis Fan\"\\n' | boardctl script -"},
    {"log", "boardctl log"},
    {"doctor", "boardctl doctor"},
    {"sensors", "boardctl sensors --fail-on-alarm\nboardctl --json sensors --watch 1 --count 3"},
    {"sensors plot", "boardctl sensors --watch 1 --count 60 --no-wait --record rec.csv\n"
                     "boardctl sensors plot rec.csv --svg rec.svg --png rec.png"},
    {"serve", "boardctl serve\nboardctl --board /tmp/b serve --listen 127.0.0.1:0"},
    {"wine", "boardctl wine my_flash_tool.exe new.cap\nboardctl --board /tmp/b wine my_tuning_host.exe"},
    {"board init", "boardctl --board /tmp/b board init\nboardctl board init --profile mine.json"},
    {"board show", "boardctl board show --state super_io\nboardctl board show --json > mine.json"},
    {"board reset", "boardctl board reset"},
    {"board reboot", "boardctl board reboot"},
    {"board var", "boardctl board var list\nboardctl board var get OsIndications"},
    {"board var list", "boardctl board var list"},
    {"board var get", "boardctl board var get OsIndications"},
    {"board var set", "boardctl board var set OsIndications 0 0x40 --size 1"},
    {"board diagnose", "boardctl board diagnose\nboardctl --json board diagnose"},
    {"board import-acpi", "boardctl --board /tmp/real board import-acpi ~/acpi-dump"},
    {"board advance", "boardctl board advance 10s"},
    {"board programmer", "boardctl board programmer\n  boardctl board programmer --listen 127.0.0.1:2222"},
};

}  // namespace

// Choose keeps a reference to selection inside each callback, so selection must live at least
// until app has parsed its last command line.
void AddCommands(CLI::App& app, Selection& selection) {
  std::map<std::string, CLI::App*> groups;
  for (const CommandEntry& entry : kCommands) {
    CLI::App* parent = &app;
    if (*entry.group) {
      // A reference into the map: the first row of a group finds a null pointer there, and the
      // assignment below stores the new subcommand for the rows that follow. With a plain copy
      // each board row would add another "board".
      CLI::App*& group = groups[entry.group];
      if (!group) {
        for (const CommandGroup& g : kGroups) {
          // Making a std::string compares the characters; two const char pointers would be
          // compared by address.
          if (std::string(g.name) == entry.group) group = app.add_subcommand(g.name, g.help);
        }
        // Exactly one subcommand must follow, so a bare "boardctl board" is a usage error.
        group->require_subcommand(1);
      }
      parent = group;
    }
    entry.add(*parent, selection);
  }
}

// Hands the rows out in table order, with the newlines between a command's examples kept as they
// are.
std::vector<tools_common::DocsEntry> CommandExamples() {
  std::vector<tools_common::DocsEntry> out;
  for (const ExampleRow& e : kExamples) out.push_back({e.command, e.examples});
  return out;
}

}  // namespace boardctl
