// sensors --record and sensors plot: the recording's header and rows over a watch, JSON lines,
// appending to a recording and refusing another's, the statistics, and the plot as an SVG an
// XML parser takes, with one panel per kind, a line per sensor and the limits and alarms.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_boardctl.h"
#include "sensor_recording.h"

namespace boardctl_test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SensorsRecord : public BoardctlTest {};

TEST_F(SensorsRecord, AWatchOfFiveWritesTheHeaderAndFiveRowsAndEndsWithTheStatistics) {
  const std::string file = (temp() / "r.csv").string();
  const RunResult r = Run({"sensors", "--watch", "1", "--count", "5", "--no-wait", "--record", file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = Lines(ReadFile(file));
  ASSERT_EQ(lines.size(), 6u) << ReadFile(file);
  EXPECT_EQ(lines[0],
            "time_ms,CPU [°C],CPU Package [°C],MotherBoard [°C],CPU Fan [RPM],Chassis Fan [RPM],CPU Core Voltage [V],"
            "+12V [V],+5V [V],+3.3V [V],DRAM Voltage [V]");
  const boardctl::Recording rec = boardctl::ParseRecording(ReadFile(file), file);
  ASSERT_EQ(rec.time_ms.size(), 5u);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(rec.time_ms[i] - rec.time_ms[i - 1], 1000u) << "one second of board time";
  EXPECT_EQ(lines[1].substr(lines[1].find(',')), ",45.0,47.0,34.0,1140,666,1.199,12.096,5.040,3.344,1.200");
  EXPECT_NE(r.out.find("CPU:                  45.0 °C  (low = 35.0 °C, high = 105.0 °C)  [min 45.0 °C, max 45.0 °C, avg 45.0 °C]"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("recorded 5 readings to " + file + "\n  CPU: min 45.0 °C, max 45.0 °C, avg 45.0 °C\n"),
            std::string::npos)
      << r.out;

  // A second run appends its reading; a JSON-lines run into the CSV file is refused.
  ASSERT_EQ(Run({"sensors", "--record", file}).exit_code, 0);
  EXPECT_EQ(Lines(ReadFile(file)).size(), 7u);
  const RunResult other = Run({"--json", "sensors", "--record", file});
  EXPECT_NE(other.exit_code, 0);
  EXPECT_NE(other.err.find("holds another recording"), std::string::npos) << other.err;
  EXPECT_EQ(Lines(ReadFile(file)).size(), 7u) << "nothing written";
}

TEST_F(SensorsRecord, JsonLinesCarryTheSameColumns) {
  const std::string file = (temp() / "r.jsonl").string();
  ASSERT_EQ(Run({"--json", "sensors", "--watch", "2", "--count", "3", "--no-wait", "--record", file}).exit_code, 0);
  const std::vector<std::string> lines = Lines(ReadFile(file));
  ASSERT_EQ(lines.size(), 3u);
  const auto first = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(first["CPU [°C]"], 45.0);
  EXPECT_EQ(first["CPU Fan [RPM]"], 1140);
  EXPECT_EQ(nlohmann::json::parse(lines[2])["time_ms"].get<uint64_t>() - first["time_ms"].get<uint64_t>(), 4000u);
  EXPECT_EQ(boardctl::ParseRecording(ReadFile(file), file).columns.size(), 10u);
}

TEST_F(SensorsRecord, APlotIsAStandaloneSvgWithAPanelPerKindALinePerSensorAndTheAlarms) {
  // Four readings; the third is a CPU at 110 °C, above its high limit of 105 °C.
  const std::string csv = (temp() / "hot.csv").string();
  WriteFile("hot.csv",
            "time_ms,CPU [°C],CPU Fan [RPM],CPU Core Voltage [V]\n"
            "0,45.0,1140,1.199\n1000,60.5,1500,1.190\n2000,110.0,2400,\n3000,70.0,2000,1.195\n");
  const std::string svg = (temp() / "hot.svg").string();
  const RunResult r = Run({"sensors", "plot", csv, "--svg", svg});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "plotted 4 readings of 3 sensors to " + svg + "\n");

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(ReadFile(svg).c_str())) << ReadFile(svg);
  EXPECT_TRUE(doc.select_nodes("//script").empty());
  EXPECT_EQ(doc.select_nodes("//g[@class='panel']").size(), 3u);
  EXPECT_EQ(doc.select_nodes("//polyline[@class='line']").size(), 3u);
  const auto cpu = doc.select_node("//g[@class='sensor'][title='CPU [°C]']").node();
  ASSERT_TRUE(cpu);
  EXPECT_EQ(cpu.select_nodes(".//rect[@class='alarm']").size(), 1u) << "the 110 °C reading";
  EXPECT_EQ(cpu.select_nodes(".//line[@class='limit']").size(), 1u) << "105 °C lies in the panel, 35 °C below it";
  const std::string again = (temp() / "hot-again.svg").string();
  ASSERT_EQ(Run({"sensors", "plot", csv, "--svg", again}).exit_code, 0);
  EXPECT_EQ(ReadFile(svg), ReadFile(again)) << "the same bytes again";

  WriteFile("bad.csv", "time_ms,CPU [°C]\n0,45\n1000,warm\n");
  const RunResult bad = Run({"sensors", "plot", (temp() / "bad.csv").string(), "--svg", svg});
  EXPECT_NE(bad.exit_code, 0);
  EXPECT_NE(bad.err.find("bad.csv:3: \"warm\" is not a number"), std::string::npos) << bad.err;
}

// The picture in docs/boardctl.md comes from the board by its documented script, byte for byte.
TEST_F(SensorsRecord, TheDocumentedPlotIsWhatItsScriptMakes) {
  const std::string bin = std::filesystem::path(BOARDCTL_PATH).parent_path().string();
  const std::string docs = BOARDKIT_DOCS_DIR;
  const std::string out = (temp() / "burst.svg").string();
  const std::string command =
      "PATH='" + bin + "':\"$PATH\" sh '" + docs + "/plots/sensor_burst.sh' '" + out + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(ReadFile(out), ReadFile(docs + "/plots/sensor_burst.svg"))
      << "docs/plots/sensor_burst.svg is stale: run sh docs/plots/sensor_burst.sh with boardctl on PATH";
}

}  // namespace
}  // namespace boardctl_test
