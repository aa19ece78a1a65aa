// `help [COMMAND...]` and "did you mean" for both tools, over their CLI11 command trees.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace tools_common {

// Up to three of `names` close to `word` (a few letters off, or a start of it), closest
// first.
std::vector<std::string> CloseWords(const std::string& word, const std::vector<std::string>& names);

// "; did you mean \"sensors\"?" for the close names, "" when none is close.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& names);

// The visible commands directly below `app`, in table order.
std::vector<std::string> CommandNames(const CLI::App& app);

// What `program COMMAND --help` prints for the command the words name below `root` (no words:
// the program's own help). A word that names no command throws std::invalid_argument with
// the commands there and the close ones.
std::string CommandHelp(const CLI::App& root, const std::vector<std::string>& words, const std::string& program);

}  // namespace tools_common
