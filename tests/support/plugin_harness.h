// Loads a fresh copy of the item plug-in on a board the test configured.
//
//   testsupport::PluginHarness plugin({{"msr", {...}}});   // default profile + patch
//   EXPECT_EQ(plugin.get(0x00060001).value, 0x40u);
//   EXPECT_EQ(plugin.debug_lines()[0], "to initialize item 000600A0\r\n");
//
// The constructor opens a new in-memory board (OpenFreshBoard), then dlopen()s the plug-in,
// so that process attach runs on fresh statics and its registrations and log lines are the
// board's first. The destructor dlclose()s it, checks that it really left the process, and
// makes the host library forget the registrations (their code is gone).
//
// Link a test with `testsupport` and GTest::gtest_main; the plug-in builds come with it.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board_setup.h"
#include "item_host.h"

namespace testsupport {

// The shipped plug-in build (boarditems32.so) and the build with a small item arena.
const std::string& PluginPath();
const std::string& SmallArenaPluginPath();

class PluginHarness : public ItemHost {
 public:
  explicit PluginHarness(const nlohmann::json& profile_patch = nlohmann::json::object(),
                         const std::string& plugin_path = PluginPath());
  ~PluginHarness();
  PluginHarness(const PluginHarness&) = delete;
  PluginHarness& operator=(const PluginHarness&) = delete;

  vboard::Board& board() { return *board_; }
  vboard::Trace& trace() { return board_->trace(); }
  // Debug-output lines since the board was opened, each as handed to OutputDebugStringA.
  const std::vector<std::string>& debug_lines() const { return board_->debug_lines(); }
  // dlsym in the loaded plug-in (null when absent or not exported).
  void* symbol(const char* name) const;

 private:
  vboard::Board* board_;
  std::string path_;
  void* handle_ = nullptr;
};

}  // namespace testsupport
