// sensors --record and sensors plot: the recording's header and rows over a watch, JSON lines,
// appending to a recording and refusing another's, the statistics, the plot as an SVG an
// XML parser takes (a panel per kind and per rail, a line per sensor, the limits and alarms,
// points for few readings), and outputs that replace nothing unasked.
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
  // A newline at the end of the text adds no empty last line, so the size of the result is the
  // number of rows written.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SensorsRecord : public BoardctlTest {};

TEST_F(SensorsRecord, AWatchOfFiveWritesTheHeaderAndFiveRowsAndEndsWithTheStatistics) {
  const std::string file = (temp() / "r.csv").string();
  const RunResult r = Run({"sensors", "--watch", "1", "--count", "5", "--no-wait", "--record", file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = Lines(ReadFile(file));
  // One header line and five readings.
  ASSERT_EQ(lines.size(), 6u) << ReadFile(file);
  EXPECT_EQ(lines[0],
            "time_ms,CPU [°C],CPU Package [°C],MotherBoard [°C],CPU Fan [RPM],Chassis Fan [RPM],CPU Core Voltage [V],"
            "+12V [V],+5V [V],+3.3V [V],DRAM Voltage [V]");
  const boardctl::Recording rec = boardctl::ParseRecording(ReadFile(file), file);
  ASSERT_EQ(rec.time_ms.size(), 5u);
  // With --no-wait the readings must still lie the watch interval apart on the board's clock, 1000
  // ms for --watch 1.
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(rec.time_ms[i] - rec.time_ms[i - 1], 1000u) << "one second of board time";
  // The text is cut at the first comma to leave out time_ms, whose start value the test does not
  // fix. The rest checks the decimals by kind: one for temperatures, none for fans, three for
  // voltages.
  EXPECT_EQ(lines[1].substr(lines[1].find(',')), ",45.0,47.0,34.0,1140,666,1.199,12.096,5.040,3.344,1.200");
  // Five equal readings make the minimum, maximum and average the same number. The limits in round
  // brackets come from the item, the figures in square brackets from the watch.
  EXPECT_NE(r.out.find("CPU:                  45.0 °C  (low = 35.0 °C, high = 105.0 °C)  [min 45.0 °C, max 45.0 °C, avg 45.0 °C]"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("recorded 5 readings to " + file + "\n  CPU: min 45.0 °C, max 45.0 °C, avg 45.0 °C\n"),
            std::string::npos)
      << r.out;

  // A second run appends its reading; a JSON-lines run into the CSV file is refused.
  ASSERT_EQ(Run({"sensors", "--record", file}).exit_code, 0);
  // The six lines from before and one reading make seven, so appending must not write the header
  // again.
  EXPECT_EQ(Lines(ReadFile(file)).size(), 7u);
  const RunResult other = Run({"--json", "sensors", "--record", file});
  EXPECT_NE(other.exit_code, 0);
  EXPECT_NE(other.err.find("holds another recording"), std::string::npos) << other.err;
  // The count is still seven, so the refusal has to come before anything is added to the file.
  EXPECT_EQ(Lines(ReadFile(file)).size(), 7u) << "nothing written";
}

TEST_F(SensorsRecord, JsonLinesCarryTheSameColumns) {
  const std::string file = (temp() / "r.jsonl").string();
  ASSERT_EQ(Run({"--json", "sensors", "--watch", "2", "--count", "3", "--no-wait", "--record", file}).exit_code, 0);
  const std::vector<std::string> lines = Lines(ReadFile(file));
  // Three lines for three readings: this form has no header, since each object carries its own
  // column names.
  ASSERT_EQ(lines.size(), 3u);
  const auto first = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(first["CPU [°C]"], 45.0);
  EXPECT_EQ(first["CPU Fan [RPM]"], 1140);
  // Three readings have two gaps between them, and at two seconds each the last is 4000 ms after
  // the first.
  EXPECT_EQ(nlohmann::json::parse(lines[2])["time_ms"].get<uint64_t>() - first["time_ms"].get<uint64_t>(), 4000u);
  // The ten columns are the sensors of the CSV header; the parser keeps time_ms apart from them.
  EXPECT_EQ(boardctl::ParseRecording(ReadFile(file), file).columns.size(), 10u);
}

// One set of units in every JSON: a reading, its statistics and its recorded line give the
// same number, spelt the same way.
TEST_F(SensorsRecord, EveryJsonGivesAReadingAsTheSameNumber) {
  const std::string file = (temp() / "r.jsonl").string();
  const RunResult r = Run({"--json", "sensors", "--watch", "1", "--count", "1", "--record", file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const nlohmann::json doc = r.json();
  const nlohmann::json line = nlohmann::json::parse(Lines(ReadFile(file)).at(0));
  ASSERT_EQ(doc["readings"].size(), 10u);
  for (const nlohmann::json& reading : doc["readings"]) {
    const std::string key = reading["name"].get<std::string>() + " [" + reading["unit"].get<std::string>() + "]";
    EXPECT_EQ(line[key].dump(), reading["value"].dump()) << key;
    EXPECT_EQ(doc["stats"][key]["min"].dump(), reading["value"].dump()) << key;
  }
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
  // The alarm in the CPU's own colour, marked as above its high limit, with a legend key.
  const std::string colour = cpu.select_node(".//polyline[@class='line']").node().attribute("stroke").value();
  const auto alarms = cpu.select_nodes(".//polygon[@class='alarm']");
  ASSERT_EQ(alarms.size(), 2u) << "the 110 °C reading and its key in the legend";
  for (const auto& a : alarms) EXPECT_EQ(a.node().attribute("fill").value(), colour);
  EXPECT_STREQ(alarms.first().node().child_value("title"), "CPU above its high limit");
  EXPECT_TRUE(cpu.select_node(".//text[.='1 reading above high 105.0 °C']")) << ReadFile(svg);
  EXPECT_EQ(cpu.select_nodes(".//line[@class='limit']").size(), 1u) << "105 °C lies in the panel, 35 °C below it";
  EXPECT_EQ(cpu.select_nodes(".//circle[@class='point']").size(), 4u) << "few readings are drawn as points too";
  // One form for every label of an axis, and the time axis from 0.
  std::vector<std::string> time_labels;
  for (const auto& t : doc.select_nodes("(//g[@class='panel'])[1]/text[@text-anchor='middle']"))
    time_labels.push_back(t.node().child_value());
  EXPECT_EQ(time_labels, (std::vector<std::string>{"0.0", "0.5", "1.0", "1.5", "2.0", "2.5", "3.0", "board time (s)"}));
  const std::string again = (temp() / "hot-again.svg").string();
  ASSERT_EQ(Run({"sensors", "plot", csv, "--svg", again}).exit_code, 0);
  EXPECT_EQ(ReadFile(svg), ReadFile(again)) << "the same bytes again";

  WriteFile("bad.csv", "time_ms,CPU [°C]\n0,45\n1000,warm\n");
  const RunResult bad = Run({"sensors", "plot", (temp() / "bad.csv").string(), "--svg", svg, "--force"});
  EXPECT_NE(bad.exit_code, 0);
  EXPECT_NE(bad.err.find("bad.csv:3: \"warm\" is not a number"), std::string::npos) << bad.err;
}

// Each voltage rail has a small panel of its own scale, with its limits on that scale: a
// recording of one reading draws points, and says "1 reading".
TEST_F(SensorsRecord, EachRailHasItsOwnScaleAndOneReadingIsAPoint) {
  const std::string file = (temp() / "one.csv").string();
  ASSERT_EQ(Run({"sensors", "--record", file}).exit_code, 0);
  const std::string svg = (temp() / "one.svg").string();
  const RunResult r = Run({"sensors", "plot", file, "--svg", svg});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "plotted 1 reading of 10 sensors to " + svg + "\n");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(ReadFile(svg).c_str()));
  EXPECT_STREQ(doc.select_node("//text[@class='title']").node().child_value(), "Sensors of one.csv, 1 reading");
  EXPECT_EQ(doc.select_nodes("//g[@class='panel']").size(), 7u) << "temperatures, fans, five rails";
  EXPECT_EQ(doc.select_nodes("//circle[@class='point']").size(), 10u);
  // +12V at 12.096 V: its panel's ticks lie near it, and its limits are named on that scale.
  const auto rail = doc.select_node("//g[@class='panel'][text='+12V']").node();
  ASSERT_TRUE(rail);
  for (const auto& t : rail.select_nodes("text[@text-anchor='end'][not(@class)]")) {
    const double v = std::stod(t.node().child_value());
    EXPECT_GT(v, 11.5);
    EXPECT_LT(v, 12.7);
  }
  EXPECT_TRUE(rail.select_node(".//text[.='above: high 13.200 V']"));
  EXPECT_TRUE(rail.select_node(".//text[.='below: low 10.800 V']"));
}

// Neither output replaces a file without --force, and none ever replaces the recording it
// draws or the other output; --record appends to its own recording only, or starts afresh
// with --force.
TEST_F(SensorsRecord, OutputsReplaceNothingWithoutForceAndNeverTheInput) {
  const std::string csv = WriteFile("r.csv", "time_ms,CPU [°C]\n0,45.0\n1000,46.0\n").string();
  const std::string held = ReadFile(csv);
  const std::string svg = WriteFile("old.svg", "mine").string();
  const std::string png = (temp() / "r.png").string();
  const struct {
    std::vector<std::string> args;
    std::string says;
  } refused[] = {
      {{"sensors", "plot", csv, "--svg", csv}, "--svg " + csv + " is the recording itself"},
      {{"sensors", "plot", csv, "--svg", csv, "--force"}, "is the recording itself"},
      {{"sensors", "plot", csv, "--svg", (temp() / "." / "r.csv").string(), "--force"}, "is the recording itself"},
      {{"sensors", "plot", csv, "--svg", png, "--png", csv, "--force"}, "--png " + csv + " is the recording itself"},
      {{"sensors", "plot", csv, "--svg", png, "--png", png}, "--svg and --png name the same file"},
      {{"sensors", "plot", csv, "--svg", svg}, svg + " exists; give --force to replace it"},
      {{"sensors", "plot", csv, "--svg", (temp() / "new.svg").string(), "--png", svg}, svg + " exists"},
      {{"sensors", "--record", svg}, svg + " exists and holds no recording; record into a new file, or give --force"},
  };
  for (const auto& c : refused) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile(csv), held);
  EXPECT_EQ(ReadFile(svg), "mine");
  EXPECT_FALSE(std::filesystem::exists(temp() / "new.svg")) << "nothing written when one output is refused";
  EXPECT_FALSE(std::filesystem::exists(png));

  ASSERT_EQ(Run({"sensors", "plot", csv, "--svg", svg, "--force"}).exit_code, 0);
  EXPECT_EQ(ReadFile(svg).rfind("<?xml", 0), 0u);
  ASSERT_EQ(Run({"sensors", "--record", svg, "--force"}).exit_code, 0);
  ASSERT_EQ(Run({"sensors", "--record", svg}).exit_code, 0) << "its own recording is appended to";
  EXPECT_EQ(Lines(ReadFile(svg)).size(), 3u) << "a header and two readings";
}

// The picture in docs/boardctl.md comes from the board by its documented script, byte for byte.
TEST_F(SensorsRecord, TheDocumentedPlotIsWhatItsScriptMakes) {
  // The folder of the built binary goes to the front of PATH, so that the script's plain boardctl
  // runs this build and not an installed one.
  const std::string bin = std::filesystem::path(BOARDCTL_PATH).parent_path().string();
  const std::string docs = BOARDKIT_DOCS_DIR;
  const std::string out = (temp() / "burst.svg").string();
  const std::string command =
      "PATH='" + bin + "':\"$PATH\" sh '" + docs + "/plots/sensor_burst.sh' '" + out + "' > /dev/null 2>&1";
  // The script's own output is thrown away, so the command is printed on failure for running it by
  // hand.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(ReadFile(out), ReadFile(docs + "/plots/sensor_burst.svg"))
      << "docs/plots/sensor_burst.svg is stale: run sh docs/plots/sensor_burst.sh with boardctl on PATH";
}

}  // namespace
}  // namespace boardctl_test
