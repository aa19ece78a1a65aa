// boardctl's answers where an item or the run does less than the user may think: a set with
// operation 0, a get of an item that can only be set, a trace that cannot be written, and a
// forced value wider than its field.
#include <gtest/gtest.h>

#include "run_boardctl.h"

namespace boardctl_test {
namespace {

using nlohmann::json;

class HostEdges : public BoardctlTest {
 protected:
  uint32_t FastBoot() {
    const RunResult r = Run({"--json", "get", "Fast Boot"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.json()["value"].get<uint32_t>();
  }
};

TEST_F(HostEdges, ASetWithOperation0SaysNothingWasStoredOrApplied) {
  const char* note = "operation 0: nothing stored or applied; use --save or --apply";
  const RunResult plain = Run({"set", "Fast Boot", "1"});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_NE(plain.out.find(note), std::string::npos) << plain.out;
  EXPECT_EQ(Run({"--json", "set", "Fast Boot", "1"}).json()["note"], note);
  EXPECT_EQ(FastBoot(), 0u) << "the item ignored operation 0";

  const RunResult saved = Run({"set", "Fast Boot", "1", "--save"});
  EXPECT_EQ(saved.out.find(note), std::string::npos) << saved.out;
  EXPECT_EQ(FastBoot(), 1u);
}

TEST_F(HostEdges, AGetOfASetOnlyItemSaysItCanOnlyBeSet) {
  const RunResult r = Run({"get", "Enter Bios Setting"});
  EXPECT_EQ(r.exit_code, 1) << "the item did answer UNSUPPORTED";
  EXPECT_EQ(r.out,
            "0x10070002 \"Enter Bios Setting\": status 2 UNSUPPORTED: this item offers no value to read, it can only be "
            "set (boardctl set)\n");
}

TEST_F(HostEdges, ATraceThatCannotBeOpenedStopsTheRunBeforeItActs) {
  const RunResult r =
      Run({"--trace", (temp() / "no-folder" / "trace.jsonl").string(), "set", "Fast Boot", "1", "--save"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "") << "no OK for a set that did not happen";
  EXPECT_NE(r.err.find("cannot write the trace"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was done"), std::string::npos) << r.err;
  EXPECT_EQ(FastBoot(), 0u);
}

TEST_F(HostEdges, ATraceThatFailsAfterASavedSetReportsBothAndKeepsTheSetsExitCode) {
  const RunResult r = Run({"--trace", "/dev/full", "set", "Fast Boot", "1", "--save"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("status 1 OK"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("the command ran and the board was saved, but the trace could not be written to /dev/full"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(FastBoot(), 1u);
}

TEST_F(HostEdges, AForcedValueWiderThanItsFieldIsWarnedAbout) {
  const RunResult r = Run({"set", "Fast Boot", "0x1FF", "--save", "--force"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("boardctl: warning:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("keeps only its width (0xFF in 1 byte"), std::string::npos) << r.err;
  EXPECT_EQ(FastBoot(), 0xFFu) << "the field stored its byte";
  EXPECT_EQ(Run({"set", "Fast Boot", "1", "--save", "--force"}).err, "") << "an offered value is not warned about";
}

}  // namespace
}  // namespace boardctl_test
