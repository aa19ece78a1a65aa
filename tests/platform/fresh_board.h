// Test helpers: a fresh in-memory board per test, and a scratch directory that is removed
// afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/vboard/board.h"
#include "platform/vboard/current_board.h"
#include "tests/support/scratch_dir.h"

namespace platform_test {

// The board core without the device sections of the built-in profile (other devices come and
// go as the board grows), with `patch` merged in (RFC 7396).
inline nlohmann::json CoreProfileWith(const nlohmann::json& patch = nlohmann::json::object()) {
  nlohmann::json profile = {
      {"version", 1},
      {"memory",
       {{"regions",
         {{{"name", "low_ram"}, {"base", "0x0"}, {"size", "0xA0000"}},
          {{"name", "bios_area"}, {"base", "0xE0000"}, {"size", "0x20000"}, {"kind", "device"}}}}}}};
  profile.merge_patch(patch);
  return profile;
}

// A fresh in-memory board of CoreProfileWith(patch), made current.
inline vboard::Board& FreshBoard(const nlohmann::json& patch = nlohmann::json::object()) {
  return vboard::OpenProfile(CoreProfileWith(patch), "test profile");
}

using ScratchDir = boardkit_test::ScratchDir;

inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace platform_test
