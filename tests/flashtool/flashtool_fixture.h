// What the flashtool tests share: a board in a scratch state directory (the built-in
// profile with the test's patch), flashtool's command line run in-process on it, and the
// files it reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "flashtool.h"
#include "platform/vboard/board.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/devices/spi_flash.h"
#include "platform/vboard/profile_source.h"
#include "platform/vboard/state_dir.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/file_bytes.h"

namespace flashtool_test {

namespace fs = std::filesystem;

struct ToolRun {
  int code = -1;
  std::string out, err;
  // The last line of stdout as JSON (--json prints one object per command).
  nlohmann::json json() const {
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return nlohmann::json::parse(text.substr(text.rfind('\n') + 1));
  }
};

inline std::vector<uint8_t> ReadBytes(const fs::path& file) { return boardkit_test::ReadFileBytes(file); }

inline void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 std::streamsize(bytes.size()));
}

// What the tool sees of its console: the answer typed, whether a person is at a terminal.
struct Terminal {
  std::string input = {};
  bool interactive = false;
  bool err_terminal = false;
};

class FlashtoolTest : public ::testing::Test {
 protected:
  FlashtoolTest() : scratch_(scratch_dir_.path()), board_(scratch_ / "board") { InitBoard(nlohmann::json::object()); }

  // Makes the state directory a board of the built-in profile with `patch`.
  void InitBoard(const nlohmann::json& patch) {
    fs::path profile = scratch_ / "profile.json";
    std::ofstream(profile) << vboard::DefaultProfileWith(patch).dump();
    vboard::InitDirectory(board_, profile);
  }

  // flashtool --board DIR --library FlashAgentX64.so ARGS...
  ToolRun Flashtool(std::vector<std::string> args, const Terminal& terminal = {}) {
    args.insert(args.begin(), {"--board", board_.string(), "--library", FLASHTOOL_TEST_LIBRARY});
    std::istringstream in(terminal.input);
    std::ostringstream out, err;
    flashtool::Console console{in, out, err, terminal.interactive, terminal.err_terminal};
    ToolRun run;
    run.code = flashtool::RunFlashtool(args, console);
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  fs::path File(const std::string& name) const { return scratch_ / name; }
  const fs::path& board_dir() const { return board_; }
  // The flash as the last run saved it.
  std::vector<uint8_t> SavedFlash() const { return ReadBytes(board_ / "flash.bin"); }
  // The board of the last run (flashtool leaves it current).
  static vboard::SpiFlash& Flash() { return *vboard::Current().find<vboard::SpiFlash>(); }

  // A capsule of the board's installed image; returns its path.
  fs::path InstalledCapsule(const std::string& name = "installed.cap") {
    ToolRun r = Flashtool({"capsule", "build", "--from-board", File(name).string()});
    EXPECT_EQ(r.code, 0) << r.err;
    return File(name);
  }

 private:
  boardkit_test::ScratchDir scratch_dir_{"flashtool-test"};
  fs::path scratch_;
  fs::path board_;
};

}  // namespace flashtool_test
