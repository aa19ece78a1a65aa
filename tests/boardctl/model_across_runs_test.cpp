// boardctl on the built-in board's model, across runs: the "CPU Core Voltage" input after a
// core offset is set, and a higher core voltage giving a hotter CPU after board time passes.
#include <gtest/gtest.h>

#include <string>

#include "run_boardctl.h"

namespace boardctl_test {
namespace {

using nlohmann::json;

class BoardModelRuns : public BoardctlTest {
 protected:
  json State() {
    const RunResult r = Run({"board", "show", "--state"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.json();
  }
  // A reading is {"value": 48.0, "unit": "°C"}; the regulator's output is text ("1.150 V").
  static double Number(const json& v) {
    return v.is_object() ? v["value"].get<double>() : std::stod(v.get<std::string>());
  }
};

TEST_F(BoardModelRuns, TheCoreVoltageInputReadsTheRailAfterASetAndAHigherVoltageRunsHotter) {
  struct Case {
    const char* value;
    const char* output;
  } cases[] = {{"117", "1.150 V"}, {"147", "1.300 V"}};
  double after_60s[2] = {};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Run({"board", "reset"}).exit_code, 0);
    ASSERT_EQ(Run({"set", "Actual VRM Core Voltage", cases[i].value, "--apply"}).exit_code, 0);
    const json state = State();
    EXPECT_EQ(state["voltage_regulator"]["core"]["output"], cases[i].output);
    EXPECT_NEAR(Number(state["super_io"]["sensors"]["vcore"]), Number(state["voltage_regulator"]["core"]["output"]), 0.025)
        << cases[i].value;
    ASSERT_EQ(Run({"board", "advance", "60s"}).exit_code, 0);
    after_60s[i] = Number(State()["super_io"]["sensors"]["cpu"]);
  }
  EXPECT_GT(after_60s[1], after_60s[0]) << "+100 mV against -50 mV";
}

}  // namespace
}  // namespace boardctl_test
