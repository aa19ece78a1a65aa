// boardctl as a new user meets it: help and help COMMAND with examples, a misspelt name with
// "did you mean", values in the units an item shows, one board section, and a JSON error
// object on stdout for every failure under --json.
#include <gtest/gtest.h>

#include "run_boardctl.h"

namespace boardctl_test {
namespace {

using nlohmann::json;

// Adds nothing to BoardctlTest but the suite's name. Each test still gets its own fresh board, so
// a value set in one cannot show up in another.
class Usage : public BoardctlTest {};

TEST_F(Usage, HelpIsTheSameAsDashDashHelpAndEndsWithExamples) {
  const RunResult help = Run({"help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out, Run({"--help"}).out);
  // The first element spells out its type so that the loop can deduce it for the bare braces after
  // it. For {"board", "show"} the two runs compared are "help board show" and "board show --help".
  for (const std::vector<std::string>& command : {std::vector<std::string>{"set"}, {"sensors"}, {"board", "show"}}) {
    std::vector<std::string> asked = {"help"}, dashed = command;
    asked.insert(asked.end(), command.begin(), command.end());
    dashed.push_back("--help");
    const RunResult r = Run(asked);
    EXPECT_EQ(r.exit_code, 0) << command[0];
    EXPECT_EQ(r.out, Run(dashed).out) << command[0];
    EXPECT_NE(r.out.find("Examples:\n  boardctl "), std::string::npos) << r.out;
  }
  const RunResult unknown = Run({"help", "sett"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("no command \"sett\" in boardctl; did you mean \"set\"? (commands: help, items, get, set,"),
            std::string::npos)
      << unknown.err;
  // Without help in front, a misspelt command takes another path with its own wording, but still
  // exits with 2 and a suggestion.
  const RunResult typo = Run({"sensor"});
  EXPECT_EQ(typo.exit_code, 2);
  EXPECT_NE(typo.err.find("unknown command \"sensor\" for boardctl; did you mean \"sensors\"?"), std::string::npos)
      << typo.err;
}

TEST_F(Usage, AMisspeltNameGetsTheClosestNames) {
  const struct {
    const char* typed;
    const char* suggestion;
  } cases[] = {{"cpu", "did you mean \"CPU\""}, {"Chasis Fan", "did you mean \"Chassis Fan\""},
               {"fast boot", "did you mean \"Fast Boot\""}};
  // get wants the exact name, so a difference in case alone is refused too; the suggestion on
  // stderr is what helps the user on.
  for (const auto& c : cases) {
    const RunResult r = Run({"get", c.typed});
    EXPECT_EQ(r.exit_code, 2) << c.typed;
    EXPECT_NE(r.err.find(c.suggestion), std::string::npos) << r.err;
  }
  // A name that resembles nothing must not draw a far-fetched suggestion.
  EXPECT_EQ(Run({"get", "qqqqqqqqqq"}).err.find("did you mean"), std::string::npos);
}

TEST_F(Usage, ValuesInTheItemsUnitsAndOptionTextsInAnyCase) {
  const struct {
    const char* item;
    const char* value;
    const char* sent;  // the start of what set prints, or null when refused
  } cases[] = {
      {"0x0302001B", "1.35V", "set 70 (0x46) = 1.350 V"},
      {"0x0302001B", "1350mV", "set 70 (0x46) = 1.350 V"},
      {"0x0302001B", "70", "set 70 (0x46) = 1.350 V"},
      {"Performance Core Ratio", "x50", "set 14 (0xE) = ratio 50"},
      {"Performance Core Ratio", "50x", "set 14 (0xE) = ratio 50"},
      {"CPU Graphics Frequency", "2200MHz", "set 21 (0x15) = 2200 MHz"},
      {"Fast Boot", "auto", "set 1 (0x1) \"Auto\""},
      {"Fast Boot", "DISABLED", "set 0 (0x0) \"Disabled\""},
      {"0x0302001B", "1.352V", nullptr},
      {"0x0302001B", "2V", nullptr},
      {"Performance Core Ratio", "x90", nullptr},
      {"Fast Boot", "sometimes", nullptr},
  };
  // All cases run against the same board, one after the other. With the DRAM range of 1.000 V in
  // steps of 0.005 V, 1.35V is 0.350 / 0.005 = step 70, the same as a bare 70; 1.352V falls
  // between two steps and 2V lies above the range.
  for (const auto& c : cases) {
    const RunResult r = Run({"set", c.item, c.value});
    SCOPED_TRACE(std::string(c.item) + " " + c.value + ": " + r.out + r.err);
    if (c.sent) {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_NE(r.out.find(c.sent), std::string::npos);
    } else {
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_NE(r.err.find("it takes "), std::string::npos) << "the range or the options";
    }
  }
  EXPECT_NE(Run({"set", "Fast Boot", "sometimes"}).err.find("it takes the options 0 \"Disabled\", 1 \"Auto\""),
            std::string::npos);
  EXPECT_NE(Run({"set", "0x0302001B", "2V"}).err.find("1.000 V to 1.800 V in steps of 0.005 V"), std::string::npos);

  const RunResult items = Run({"items"});
  // The listing shows a range in units and, for the first of these, as raw steps: 0.800 V / 0.005
  // V is 160 steps, hence 161 values. The default is a raw step with its value beside it: 40.00
  // MHz + 6000 * 0.01 MHz = 100.00 MHz.
  for (const char* range : {"range 1.000 V to 1.800 V in steps of 0.005 V (raw 0 to 160, 161 values)",
                            "range 40.00 MHz to 538.00 MHz in steps of 0.01 MHz", "default 6000 (100.00 MHz)",
                            "readings 35.0 °C to 105.0 °C", "limits 200 RPM to 7200 RPM"})
    EXPECT_NE(items.out.find(range), std::string::npos) << range;
}

TEST_F(Usage, BoardShowStateSectionPrintsOneDevice) {
  const RunResult clock = Run({"board", "show", "--state", "clock_state"});
  EXPECT_EQ(clock.exit_code, 0) << clock.err;
  // A section is printed as JSON even though --json was not given, so stdout can be parsed
  // directly.
  EXPECT_TRUE(clock.json().contains("now_ms")) << clock.out;
  const json sensors = Run({"board", "show", "--state", "super_io"}).json()["sensors"];
  // Whole objects are compared, so an extra key beside value and unit would fail as well as a
  // wrong number.
  EXPECT_EQ(sensors["cpu"], json({{"value", 45.0}, {"unit", "°C"}}));
  EXPECT_EQ(sensors["12v"], json({{"value", 12.096}, {"unit", "V"}}));
  const RunResult unknown = Run({"board", "show", "--state", "superio"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("no section \"superio\" (sections: board, board_model, clock_state,"), std::string::npos)
      << unknown.err;
}

TEST_F(Usage, EveryErrorUnderJsonIsAnObjectOnStdout) {
  const struct {
    std::vector<std::string> args;
    json command;
    const char* error;
  } cases[] = {
      {{"--json", "get", "nope"}, "get", "no item \"nope\""},
      {{"--json", "bogus"}, nullptr, "unknown command \"bogus\""},
      {{"--json", "board", "show", "--state", "x"}, "board show", "no section \"x\""},
      {{"--json", "set", "SIO Fan Source", "1", "300"}, "set", "one signed byte"},
      {{"--json", "get", "CPU", "--frobnicate"}, "get", "frobnicate"},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.args);
    SCOPED_TRACE(r.out + r.err);
    EXPECT_EQ(r.exit_code, 2);
    // Parsing takes stdout as one document, so any stray text around the object would fail the
    // test.
    const json j = r.json();
    EXPECT_EQ(j["command"], c.command);
    EXPECT_NE(j["error"].get<std::string>().find(c.error), std::string::npos);
    // Exactly command and error: a new key in the error object has to be reflected here.
    EXPECT_EQ(j.size(), 2u);
  }
}

}  // namespace
}  // namespace boardctl_test
