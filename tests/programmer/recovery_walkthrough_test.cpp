// The recovery walkthrough of docs/flashtool.md ("Recovery with a programmer"), run as written:
// the block after its marker through bash -e in an empty folder, with the built boardctl and
// flashtool first on PATH. Every line must succeed, and the walkthrough must show what it says
// it shows: the broken board, each way back, and the healthy board after it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "programmer_process.h"
#include "scratch_dir.h"

namespace programmer_test {
namespace {

std::string Walkthrough() {
  std::ifstream doc(BOARDKIT_DOCS_DIR "/flashtool.md");
  std::stringstream text;
  text << doc.rdbuf();
  const std::string all = text.str();
  const size_t marker = all.find("<!-- recovery walkthrough -->");
  if (marker == std::string::npos) return {};
  const size_t open = all.find("```sh\n", marker) + 6;
  return all.substr(open, all.find("```", open) - open);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(RecoveryWalkthrough, RunsAsWrittenAndShowsEachStep) {
  const std::string script = Walkthrough();
  ASSERT_FALSE(script.empty()) << "docs/flashtool.md has no recovery walkthrough";
  boardkit_test::ScratchDir scratch("programmer-walkthrough");
  std::ofstream(scratch.path() / "walkthrough.sh") << script;
  const std::string bin = std::filesystem::path(BOARDCTL_PATH).parent_path().string();
  const std::string flashtool_bin = std::filesystem::path(FLASHTOOL_PATH).parent_path().string();
  const Result run = Shell("cd '" + scratch.path().string() + "' && env -u BOARDKIT_BOARD PATH='" + bin + ":" +
                        flashtool_bin + "':\"$PATH\" bash -e -o pipefail walkthrough.sh");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("the BIOS parts agree"), std::string::npos) << run.out;
  EXPECT_EQ(Count(run.out, "flashtool ended with status 3"), 2u) << run.out;
  EXPECT_EQ(Count(run.out, "firmware: the board does not start from this flash: no volume header in NVRAM"), 2u) << run.out;
  EXPECT_EQ(Count(run.out, "firmware: every volume in the flash has its header"), 2u) << run.out;
  EXPECT_EQ(Count(run.out, "VERIFIED"), 2u) << "flashrom's own verify after each write\n" << run.out;
  EXPECT_EQ(Count(run.out, "agrees with installed.cap"), 2u) << run.out;
  EXPECT_EQ(Count(run.out, "; saved"), 3u) << run.out;
}

}  // namespace
}  // namespace programmer_test
