// What a fixed sequence of updates and item and variable writes leaves on the board, byte
// for byte: flash.bin and variables.json are compared with digests taken from a known-good
// build. A change in how the board keeps or saves its state (which sectors a save writes, how
// the flash is mapped, when it is loaded) must leave these files exactly as they were.
#include <cstdio>

#include "firmware/capsule.h"
#include "firmware/firmware_image.h"
#include "firmware/sha256.h"
#include "platform/vboard/state_dir.h"
#include "tool_runs.h"

namespace board_state_test {
namespace {

namespace fw = firmware;

std::string HexDigest(const fs::path& file) {
  const std::vector<uint8_t> bytes = ReadBytes(file);
  fw::Sha256 sha;
  sha.update(bytes.data(), bytes.size());
  std::string hex;
  char two[3];
  for (uint8_t b : sha.finish()) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

class StateDigest : public ToolRunTest {
 protected:
  void SetUp() override { vboard::InitDirectory(board()); }
  fs::path Capsule(const std::string& name, const std::map<std::string, uint32_t>& revisions) {
    fw::FirmwareSpec spec;
    for (const auto& [region, revision] : revisions) spec.revisions[region] = revision;
    WriteBytes(scratch(name), fw::BuildCapsule(fw::BuildFirmwareImage(spec), fw::kDefaultCapsuleKey));
    return scratch(name);
  }
  void Run(bool flashtool, std::vector<std::string> args) {
    const Outcome o = flashtool ? Flashtool(args) : Boardctl(args);
    ASSERT_EQ(o.exit_code, 0) << args[0] << ": " << o.err;
  }
};

TEST_F(StateDigest, AFixedSequenceOfUpdatesAndSetsLeavesTheKnownFiles) {
  const fs::path main2 = Capsule("main2.cap", {{"FV_MAIN", 2}});
  const fs::path both3 = Capsule("both3.cap", {{"FV_MAIN", 3}, {"FV_RECOVERY", 3}});
  Run(true, {"update", main2.string(), "--yes"});
  Run(false, {"set", "Fast Boot", "1", "--save"});
  Run(false, {"board", "var", "set", "OsIndications", "0", "0x40", "--size", "1"});
  Run(true, {"update", main2.string(), "--yes"});  // nothing to change
  Run(true, {"update", both3.string(), "--yes", "--flags", "clear-nvram"});
  Run(false, {"set", "Boot mode afer G3", "1", "--save"});

  EXPECT_EQ(HexDigest(board() / "flash.bin"), "0576d29d0a5cb47a9e70f6b51ff8912b3a617eb8a07b5f978c454f6942315606");
  EXPECT_EQ(HexDigest(board() / "variables.json"),
            "1185bec258da3f5ffe4fa0dbc9777e52790a60b44bd732c2352c914c9d40fe29");
}

}  // namespace
}  // namespace board_state_test
