// The man page, the help footers and the bash completion of a tool, all made from its CLI11
// command tree and a few tables of the tool's own (exit codes, environment, files, examples).
//
// The tools build their command line from their command tables; these walk the tree that
// results, so a new command or option appears in the help, the man page and the completion
// without an edit here. The build runs each tool with the two hidden flags and installs what
// they print (cmake/install_tools.cmake):
//   --man-page         roff for man(1): NAME, SYNOPSIS, DESCRIPTION, GLOBAL OPTIONS, COMMANDS
//                      (each with its arguments, options and examples), EXIT STATUS,
//                      ENVIRONMENT, FILES, EXAMPLES, SEE ALSO
//   --bash-completion  a bash completion script: commands, options, and for option values
//                      and positionals the words their names stand for (file names for the
//                      file kinds of kFileKinds, directories for DIR, commands for COMMAND,
//                      others as the tool's hooks say); --opt VALUE and --opt=VALUE alike
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace tools_common {

// One row of a man page list: an exit code, a variable, a file, an example.
struct DocsEntry {
  std::string name;
  std::string text;
};

// The names of values and positionals that are file names ("CAPSULE", "OUT"), and of those
// that are folders.
inline constexpr const char* kFileKinds[] = {"FILE", "FILES", "PATH", "CAPSULE", "IMAGE", "OUT",
                                             "ROM", "PROGRAM", "ARGS", "RECORDING"};
inline constexpr const char* kFolderKinds[] = {"DIR"};

struct DocsOptions {
  std::string program;      // "boardctl"
  std::string summary;      // one line for the man page's NAME section
  std::string description;  // the DESCRIPTION section; paragraphs apart by blank lines
  std::vector<DocsEntry> exit_codes;   // "0", what it means
  std::vector<DocsEntry> environment;  // "BOARDKIT_BOARD", what it does
  std::vector<DocsEntry> files;        // "DIR/profile.json", what it holds
  std::vector<DocsEntry> examples;     // a command line, what it does
  std::string see_also;                // "flashtool(1)"
  // Bash code that prints candidate words, one per line, for a value of the given type name
  // ("ITEM"). It runs in the completion function, where "${_tool_args[@]}" holds the global
  // options already typed (--board DIR and the like) so that it can ask the tool itself.
  std::map<std::string, std::string> value_words;
  // Global options whose values the hooks above pass on to the tool.
  std::vector<std::string> passed_options;
};

// "Exit codes: 0 ..., 1 ..., 2 ...", for help footers.
std::string ExitCodesText(const std::vector<DocsEntry>& exit_codes);

// Sets the footer of every command below `app`: its examples (by command words, "board
// show"; lines apart by '\n'), then the exit codes.
void SetCommandFooters(CLI::App& app, const std::vector<DocsEntry>& examples,
                       const std::vector<DocsEntry>& exit_codes);

// Adds --man-page and --bash-completion to `app`, hidden from its help, after the command
// tree is complete. Each prints to `out` and ends the parse with CLI::Success, which the
// tool's main answers with exit code 0. The positionals' type names are cleared, so that the
// help shows "CAPSULE", not "CAPSULE TEXT".
void AddGeneratedDocsFlags(CLI::App& app, std::ostream& out, DocsOptions options,
                           std::vector<DocsEntry> command_examples = {});

void WriteManPage(const CLI::App& app, const DocsOptions& options, const std::vector<DocsEntry>& command_examples,
                  std::ostream& out);
void WriteBashCompletion(const CLI::App& app, const DocsOptions& options, std::ostream& out);

}  // namespace tools_common
