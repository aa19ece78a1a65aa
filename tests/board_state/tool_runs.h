// Starting the built tools as child processes on one board, several at a time, and looking
// at the board they leave.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace board_state_test {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;  // 128 + signal when killed
  std::string out, err;
};

// A tool run in the background: stdout and stderr go to files in `io`.
class Child {
 public:
  // `tool` is BOARDCTL_PATH or FLASHTOOL_PATH; `env` adds to the environment.
  Child(const std::string& tool, const std::vector<std::string>& args, const fs::path& io,
        const std::map<std::string, std::string>& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  bool finished();  // without waiting
  Outcome wait();
  void kill();      // SIGKILL by its own pid

 private:
  pid_t pid_ = -1;
  fs::path io_;
  int status_ = 0;
  bool reaped_ = false;
};

// A scratch folder with a board in it.
class ToolRunTest : public ::testing::Test {
 protected:
  ToolRunTest();
  ~ToolRunTest() override;
  const fs::path& board() const { return board_; }
  fs::path scratch(const std::string& name) const { return scratch_ / name; }
  // boardctl --board BOARD ARGS... / flashtool --board BOARD --library ... ARGS..., waited for.
  Outcome Boardctl(std::vector<std::string> args, const std::map<std::string, std::string>& env = {});
  Outcome Flashtool(std::vector<std::string> args, const std::map<std::string, std::string>& env = {});
  std::vector<std::string> BoardctlArgs(std::vector<std::string> args) const;
  std::vector<std::string> FlashtoolArgs(std::vector<std::string> args) const;
  // A fresh io folder for one child.
  fs::path io();

 private:
  fs::path scratch_, board_;
  int ios_ = 0;
};

std::vector<uint8_t> ReadBytes(const fs::path& file);
void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes);
// Names in DIR that are neither the board's files nor its lock: what a save left behind.
std::vector<std::string> Leftovers(const fs::path& dir);
// A variable's data as the board in DIR holds it (opened for reading, in this process).
std::vector<uint8_t> VariableData(const fs::path& dir, const std::string& name);
// Lets go of the board this process opened, so that children get its lock.
void CloseBoard();

}  // namespace board_state_test
