// boardctl's answers where an item or the run does less than the user may think: a set with
// operation 0, a get of an item that can only be set, a trace that cannot be written, and a
// forced value wider than its field.
#include <gtest/gtest.h>

#include "run_boardctl.h"

namespace boardctl_test {
namespace {

using nlohmann::json;

// Drives boardctl through the fixture's Run and judges the exit code, the output and the error
// text of each call apart. The runs of one test share a board, so a value saved by one run is
// there for a get in the next. The tests lean on that: they set Fast Boot, then read it in a new
// run to see whether the board really changed, whatever the set printed.
class HostEdges : public BoardctlTest {
 protected:
  // Reads the item in a run of its own, so the answer comes from the board and not from what a set
  // reported. The exit code is checked with EXPECT because gtest's ASSERT macros work only in
  // functions that return void.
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
  // Both sets above asked for 1, so a 0 here shows that neither reached the board.
  EXPECT_EQ(FastBoot(), 0u) << "the item ignored operation 0";

  const RunResult saved = Run({"set", "Fast Boot", "1", "--save"});
  EXPECT_EQ(saved.out.find(note), std::string::npos) << saved.out;
  EXPECT_EQ(FastBoot(), 1u);

  // Only where the effect depends on the operation: these items act whatever it holds.
  const struct {
    const char* item;
    const char* value;
    bool note;
  } cases[] = {
      {"Enter Bios Setting", "0", false}, {"Watch Dog Timer", "0", false}, {"GPU Temperature", "55", false},
      {"System Performance", "0", false}, {"Performance Core Ratio", "0", true}, {"0x0302001B", "1.2V", true},
  };
  // Each row runs twice, as text and as JSON, because both forms must agree on whether the note
  // belongs there.
  for (const auto& c : cases) {
    const RunResult r = Run({"set", c.item, c.value});
    EXPECT_EQ(r.out.find(note) != std::string::npos, c.note) << c.item << ": " << r.out << r.err;
    EXPECT_EQ(Run({"--json", "set", c.item, c.value}).json().contains("note"), c.note) << c.item;
  }
}

TEST_F(HostEdges, AForcedValueIsWarnedOnceInThePastTense) {
  const RunResult refused = Run({"set", "Physical performance core select", "0xFF"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err,
            "boardctl: 0x030600F0 \"Physical performance core select\" takes 0 to 7, not 255; pass --force to send it "
            "anyway\n");
  const RunResult forced = Run({"set", "Physical performance core select", "0xFF", "--force"});
  EXPECT_EQ(forced.exit_code, 0);
  // The whole error text is compared, so a second copy of the warning would fail the test too.
  EXPECT_EQ(forced.err,
            "boardctl: warning: 0x030600F0 \"Physical performance core select\" takes 0 to 7, not 255; sent as asked "
            "(--force)\n");
  EXPECT_EQ(forced.out, "0x030600F0 \"Physical performance core select\": set 255 (0xFF) with operation 0x0 (none): "
                        "status 1 OK\n")
      << "no range of count 0, no note";
  EXPECT_EQ(Run({"items"}).out.find("range 0 to 0"), std::string::npos);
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
  // The set carried --save, so a 0 shows that the run stopped before the item was touched.
  EXPECT_EQ(FastBoot(), 0u);
}

TEST_F(HostEdges, ATraceThatFailsAfterASavedSetReportsBothAndKeepsTheSetsExitCode) {
  // On Linux /dev/full opens normally and fails each write with "no space left", so this run gets
  // past the open that stops the test above and fails only once the set is done.
  const RunResult r = Run({"--trace", "/dev/full", "set", "Fast Boot", "1", "--save"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("status 1 OK"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("the command ran and the board was saved, but the trace could not be written to /dev/full"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(FastBoot(), 1u);
}

TEST_F(HostEdges, AForcedValueWiderThanItsFieldIsWarnedAbout) {
  // 0x1FF is 511 and needs nine bits; its low byte is 0xFF, which is what the field is expected to
  // hold below.
  const RunResult r = Run({"set", "Fast Boot", "0x1FF", "--save", "--force"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("boardctl: warning:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("not 511; sent as asked (--force). A BIOS setup field keeps only its width (0xFF in 1 byte"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(FastBoot(), 0xFFu) << "the field stored its byte";
  // The flag alone must not cause a warning; the value has to lie outside what the item offers.
  EXPECT_EQ(Run({"set", "Fast Boot", "1", "--save", "--force"}).err, "") << "an offered value is not warned about";
}

}  // namespace
}  // namespace boardctl_test
