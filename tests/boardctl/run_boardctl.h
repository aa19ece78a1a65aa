// Runs the built boardctl binary as a subprocess, the way a user or a script would.
//
// BoardctlTest gives each test a fresh temporary folder holding its board (passed as
// --board) and points BOARDKIT_BOARD there as well, so that no test ever reaches the user's
// own board, even one that forgets --board.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/scratch_dir.h"

namespace boardctl_test {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::vector<std::string> out_lines() const;
  nlohmann::json json() const;  // stdout as one JSON document
};

// Runs boardctl with exactly `args` (no --board added), `input` on its stdin, and
// BOARDKIT_BOARD set to `default_board`.
RunResult RunBoardctl(const std::vector<std::string>& args, const std::filesystem::path& default_board,
                      const std::string& input = "");

// The plug-in built for these tests (fixture_plugin.cpp).
std::string FixturePluginPath();

class BoardctlTest : public ::testing::Test {
 public:
  static std::string ReadFile(const std::filesystem::path& file);

 protected:
  void SetUp() override;
  void TearDown() override;

  // boardctl --board <board_dir()> args...
  RunResult Run(std::vector<std::string> args, const std::string& input = "");
  // The same with --plugin <fixture plug-in>.
  RunResult RunFixture(std::vector<std::string> args, const std::string& input = "");

  const std::filesystem::path& temp() const { return temp_; }
  std::filesystem::path board_dir() const { return temp_ / "board"; }
  std::filesystem::path WriteFile(const std::string& name, const std::string& text) const;

 private:
  std::unique_ptr<boardkit_test::ScratchDir> scratch_;
  std::filesystem::path temp_;
};

}  // namespace boardctl_test
