// boardctl script FILE|-: the commands of FILE (or stdin), one per line, in one load of the
// plug-in. Item values cached by the plug-in stay cached from line to line, as they would
// for a tuning application that keeps the plug-in loaded.
//
// Lines are split like shell words (script_line.h); blank lines and '#' comments are skipped.
// A line with bad usage or input stops the script (exit 2, naming the line); an item status
// other than OK does not, but makes the script's exit code 1. A script is text and bounded, as
// a profile is: a NUL byte, a line longer than 64 KiB or a script past 64 MiB stops it too,
// as soon as it is read (a script may come from a pipe that never ends).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "command.h"
#include "command_line.h"
#include "errors.h"
#include "script_line.h"
#include "session.h"

namespace boardctl {

namespace {

constexpr size_t kMaxScriptLine = 64 << 10;
constexpr uint64_t kMaxScriptSize = 64ull << 20;

// Reads line `number` of the script NAME into `line` (without its line break); false at the
// end. `read` counts the script's bytes so far.
bool ReadScriptLine(std::istream& in, const std::string& name, size_t number, uint64_t& read, std::string& line) {
  line.clear();
  // What the lines before printed goes out before this one is waited for, as an istream's own
  // read would do it: a program that feeds the script line by line reads each answer first.
  if (in.tie()) in.tie()->flush();
  std::streambuf& from = *in.rdbuf();
  const auto where = [&] { return name + " line " + std::to_string(number) + ": "; };
  for (bool any = false;; any = true) {
    const int c = from.sbumpc();
    if (c == std::char_traits<char>::eof()) return any;
    if (++read > kMaxScriptSize)
      throw UsageError(where() + "the script goes on past " + std::to_string(kMaxScriptSize >> 20) +
                       " MiB, the most a script may hold");
    if (c == '\n') return true;
    if (c == '\0') throw UsageError(where() + "a NUL byte; a script is text, one command per line");
    if (line.size() == kMaxScriptLine)
      throw UsageError(where() + "longer than " + std::to_string(kMaxScriptLine >> 10) +
                       " KiB, the most a line may hold");
    line.push_back(char(c));
  }
}

struct ScriptOptions {
  std::string file;
};

// The parser of script lines, built once for the whole script: every command resets its
// options when its line is parsed (FreshEachParse), and the selection is cleared per line.
class LineParser {
 public:
  LineParser() {
    AddCommands(app_, selection_);
    app_.require_subcommand(1);
  }

  // Runs one line; returns its exit code.
  int Run(Session& s, std::vector<std::string> words) {
    selection_.run = nullptr;
    words = tools_common::DashValuesAsPositionals(app_, words);  // "-50mV" as on the command line
    std::reverse(words.begin(), words.end());  // CLI11 takes the words last first
    try {
      app_.parse(words);
    } catch (const CLI::CallForHelp&) {
      s.out() << app_.help();
      return kExitOk;
    } catch (const CLI::ParseError& e) {
      throw UsageError(tools_common::DescribeParseError(app_, e, "boardctl").message +
                       "; see 'boardctl COMMAND --help'");
    }
    return s.Run(selection_.run);
  }

 private:
  CLI::App app_{"A script line: one boardctl command", "boardctl"};
  Selection selection_;
};

int RunScript(Session& s, const ScriptOptions& o) {
  if (s.in_script()) throw UsageError("a script cannot run another script; put its lines in this one");
  std::ifstream file;
  std::istream* in = &std::cin;
  const std::string name = o.file == "-" ? "stdin" : o.file;
  if (o.file != "-") {
    std::error_code ec;
    if (std::filesystem::is_directory(o.file, ec))
      throw UsageError("cannot read the script " + o.file + ": it is a directory; name a file of commands");
    file.open(o.file);
    if (!file) throw UsageError("cannot read the script " + o.file + ": " + std::strerror(errno) + "; check the path");
    in = &file;
  }
  int worst = kExitOk;
  std::string line;
  uint64_t read = 0;
  LineParser parser;
  s.set_in_script(true);
  for (size_t number = 1;; ++number) {
    try {
      if (!ReadScriptLine(*in, name, number, read, line)) break;
    } catch (const UsageError&) {
      s.set_in_script(false);
      throw;
    }
    try {
      std::vector<std::string> words = SplitScriptLine(line);
      if (words.empty()) continue;
      worst = std::max(worst, parser.Run(s, std::move(words)));
    } catch (const UsageError& e) {
      s.set_in_script(false);
      throw UsageError(name + " line " + std::to_string(number) + ": " + e.what());
    }
  }
  s.set_in_script(false);
  return worst;
}

}  // namespace

void AddScriptCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<ScriptOptions>();
  CLI::App* sub = parent.add_subcommand(
      "script", "Run the commands of FILE (or - for stdin), one per line, in this one load of the plug-in");
  FreshEachParse(sub, o);
  sub->add_option("FILE", o->file, "Script file, or - for standard input")->required()->type_name("");
  Choose(sub, selection, [o](Session& s) { return RunScript(s, *o); });
}

}  // namespace boardctl
