// What the generated manual and completion give a user of the built tools: a man page with
// its sections within 80 columns, file names completed for file arguments (boardctl and
// flashtool), --board passed on to the item-name hook in both spellings, no board made by a
// completion, and one JSON document for every failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

#include "run_boardctl.h"

namespace boardctl_test {
namespace {

using nlohmann::json;

class Manual : public BoardctlTest {
 protected:
  // What the generated completion of words[0] (boardctl or flashtool) offers for the last of
  // `words` (bash, run from temp()).
  std::vector<std::string> Complete(const std::vector<std::string>& words, const std::string& env = "") {
    const std::string tool = words[0];
    const std::filesystem::path bin_dir = std::filesystem::path(BOARDCTL_PATH).parent_path();
    const std::filesystem::path script = temp() / (tool + ".bash");
    if (!std::filesystem::exists(script)) {
      const std::string generate = "'" + (bin_dir / tool).string() + "' --bash-completion > '" + script.string() + "'";
      EXPECT_EQ(std::system(generate.c_str()), 0);
    }
    std::string array;
    for (const std::string& w : words) {
      std::string quoted = "'";
      for (char c : w) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
      array += quoted + "' ";
    }
    const std::string bin = std::filesystem::path(BOARDCTL_PATH).parent_path().string();
    WriteFile("complete.sh", "cd '" + temp().string() + "' && " + env + " PATH='" + bin + "':\"$PATH\" bash -c '" +
                                 "source " + tool + ".bash; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _" + tool + "; " +
                                 "printf \"%s\\n\" \"${COMPREPLY[@]}\"' _ " + array + " > complete.out\n");
    EXPECT_EQ(std::system(("sh '" + (temp() / "complete.sh").string() + "'").c_str()), 0);
    std::vector<std::string> lines;
    std::istringstream out(ReadFile(temp() / "complete.out"));
    for (std::string line; std::getline(out, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  }
};

bool Has(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

TEST_F(Manual, ManPageHasItsSectionsWithin80Columns) {
  const RunResult page = Run({"--man-page"});
  ASSERT_EQ(page.exit_code, 0);
  WriteFile("boardctl.1", page.out);
  const std::string render = "MANWIDTH=80 MAN_KEEP_FORMATTING= man -l '" + (temp() / "boardctl.1").string() +
                             "' 2>&1 | col -b > '" + (temp() / "boardctl.txt").string() + "'";
  ASSERT_EQ(std::system(render.c_str()), 0);
  const std::string text = ReadFile(temp() / "boardctl.txt");
  for (const char* section : {"\nNAME\n", "\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nGLOBAL OPTIONS\n", "\nCOMMANDS\n",
                              "\nEXIT STATUS\n", "\nENVIRONMENT\n", "\nFILES\n", "\nEXAMPLES\n", "\nSEE ALSO\n"})
    EXPECT_NE(text.find(section), std::string::npos) << section;
  // Every exit code, the variables, the commands the table has, an example of sensors plot.
  for (const char* shown : {"       3      the virtual board lost power", "BOARDKIT_BOARD", "BOARDKIT_LOCK_WAIT_MS",
                            "boardctl board var set [OPTIONS] NAME OFFSET VALUE", "boardctl sensors plot rec.csv"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(line.find(" TEXT"), std::string::npos) << line;
    EXPECT_EQ(line.find(":SECONDS"), std::string::npos) << line;
  }
}

TEST_F(Manual, HelpFootersGiveEveryExitCode) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"help", "get"}, {"board", "init", "--help"}, {"help", "sensors"}}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 0);
    for (const char* code : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  "}) EXPECT_NE(r.out.find(code), std::string::npos) << args[0];
    // CLI11's own notes stay out: "TEXT" for a positional, a check's name and the default.
    for (const char* note : {" TEXT ", ":SECONDS", "SECONDS]="}) EXPECT_EQ(r.out.find(note), std::string::npos) << r.out;
  }
}

TEST_F(Manual, CompletionOffersFileNamesForFileArguments) {
  WriteFile("rec.csv", "time_ms\n");
  WriteFile("rec.jsonl", "");
  std::filesystem::create_directory(temp() / "plots");
  EXPECT_EQ(Complete({"boardctl", "sensors", "plot", "rec."}), (std::vector<std::string>{"rec.csv", "rec.jsonl"}));
  EXPECT_TRUE(Has(Complete({"boardctl", "sensors", "plot", "rec.csv", "--svg", "pl"}), "plots"));
  // --svg=FILE: as one word, and as bash splits it at the '='.
  EXPECT_EQ(Complete({"boardctl", "sensors", "plot", "rec.csv", "--svg=rec.c"}), (std::vector<std::string>{"--svg=rec.csv"}));
  EXPECT_EQ(Complete({"boardctl", "sensors", "plot", "rec.csv", "--svg", "=", "rec.c"}),
            (std::vector<std::string>{"rec.csv"}));
  EXPECT_EQ(Complete({"boardctl", "script", "rec.j"}), (std::vector<std::string>{"rec.jsonl"}));
  EXPECT_EQ(Complete({"boardctl", "board", "import-acpi", "pl"}), (std::vector<std::string>{"plots"}));
  EXPECT_EQ(Complete({"boardctl", "help", "board", "im"}), (std::vector<std::string>{"import-acpi"}));
  WriteFile("tenth.cap", "");
  for (const std::vector<std::string>& words : {std::vector<std::string>{"flashtool", "check", "ten"},
                                                {"flashtool", "capsule", "info", "ten"},
                                                {"flashtool", "update", "--backup=ten"}})
    EXPECT_EQ(Complete(words).size(), 1u) << words[1];
}

TEST_F(Manual, CompletionPassesTheBoardOnAndMakesNoBoard) {
  ASSERT_EQ(Run({"board", "init"}).exit_code, 0);
  const std::string board = board_dir().string();
  const std::vector<std::vector<std::string>> spellings = {
      {"boardctl", "--board", board, "get", "Chassis F"},
      {"boardctl", "--board=" + board, "get", "Chassis F"},
      {"boardctl", "--board", "=", board, "get", "Chassis F"},
  };
  // BOARDKIT_BOARD names a folder without a board: only --board can give the names.
  const std::string elsewhere = (temp() / "elsewhere").string();
  for (const auto& words : spellings)
    EXPECT_EQ(Complete(words, "BOARDKIT_BOARD='" + elsewhere + "'"), (std::vector<std::string>{"Chassis\\ Fan"}))
        << words[1];
  EXPECT_TRUE(Complete({"boardctl", "get", "Chassis F"}, "BOARDKIT_BOARD='" + elsewhere + "'").empty());
  EXPECT_FALSE(std::filesystem::exists(elsewhere)) << "a completion made a board";
}

// Under --json every failure prints one document on stdout, whatever stopped the run.
TEST_F(Manual, OneJsonDocumentForEveryFailure) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--json", "wine", (temp() / "nonexistent.exe").string()}, "no program"},
      {{"--json", "sensor"}, "did you mean \"sensors\""},
      {{"--json", "get", "CPU", "--fan", "-1"}, "from 0 to 255"},
      {{"--json", "set", "0x0302001B", "-infmV"}, "\"-infmV\" is not a value of this item"},
      {{"--json", "set", "Performance Core Ratio", "50", "--apply"}, "give x50"},
      {{"--json", "set", "SIO Fan Source", "0", "90"}, "skips fan 0"},
      {{"--json", "set", "V FAN Multi Source Switch", "2", "CPU Package"}, "no fan 2"},
      {{"--json", "--board", (temp() / "a" / "b" / "c").string(), "items"}, "no folder"},
  };
  for (const auto& c : cases) {
    const RunResult r = RunBoardctl(c.args, board_dir());
    EXPECT_EQ(r.exit_code, 2) << c.args[1];
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_NE(r.json()["error"].get<std::string>().find(c.says), std::string::npos) << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(temp() / "a"));
  // A script line reads a value that begins with '-' as the command line does.
  const RunResult script = Run({"--json", "script", "-"}, "set 0x0302001B -x50\n");
  EXPECT_EQ(script.exit_code, 2);
  EXPECT_NE(script.json()["error"].get<std::string>().find("\"-x50\" is not a value of this item"), std::string::npos)
      << script.out;
  const RunResult version = Run({"--json", "--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.json()["tool"], "boardctl");
  EXPECT_TRUE(version.json()["version"].is_string());
}

}  // namespace
}  // namespace boardctl_test
