// The man page and the bash completion of a tool, both made from its CLI11 command tree.
//
// The tools build their command line from their command tables; these two hidden flags walk
// the tree that results, so a new command or option appears in both without an edit here.
// The build runs each tool with them and installs what they print (tools/CMakeLists.txt):
//   --man-page         roff for man(1): the tool's --help and each command's --help, verbatim
//   --bash-completion  a bash completion script: commands, options, and for options and
//                      positionals the values their type name stands for (FILE, DIR, PATH:
//                      file names; others as the tool's hooks say)
#pragma once

#include <map>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

namespace tools_common {

struct DocsOptions {
  std::string program;   // "boardctl"
  std::string summary;   // one line for the man page's NAME section
  // Bash code that prints candidate words, one per line, for a value of the given type name
  // ("ITEM"). It runs in the completion function, where "${_tool_args[@]}" holds the global
  // options already typed (--board DIR and the like) so that it can ask the tool itself.
  std::map<std::string, std::string> value_words;
  // Global options whose values the hooks above pass on to the tool.
  std::vector<std::string> passed_options;
};

// Adds --man-page and --bash-completion to `app`, hidden from its help. Each prints to `out`
// and ends the parse with CLI::Success, which the tool's main answers with exit code 0.
void AddGeneratedDocsFlags(CLI::App& app, std::ostream& out, DocsOptions options);

void WriteManPage(const CLI::App& app, const DocsOptions& options, std::ostream& out);
void WriteBashCompletion(const CLI::App& app, const DocsOptions& options, std::ostream& out);

}  // namespace tools_common
