// boardctl sensors plot FILE --svg OUT [--png OUT] [--force]: draws a recording of
// `sensors --record` (CSV or JSON lines) as one standalone SVG (sensor_plot.h). The limits and alarms are the
// board's sensor items' own low and high limits, read as `sensors` reads them. --png also
// converts the SVG with rsvg-convert (Debian: librsvg2-bin) when it is installed; without it
// only the SVG is written and a line on stderr says so. An existing OUT is replaced only with
// --force, and never when it is the recording or the other OUT.
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

#include "command.h"
#include "errors.h"
#include "item_units.h"
#include "sensor_plot.h"
#include "sensor_readings.h"
#include "session.h"
#include "tools/common/output_file.h"

extern char** environ;

namespace boardctl {

namespace {

struct PlotOptions {
  std::string file;
  std::string svg;
  std::optional<std::string> png;
  bool force = false;
};

std::string ReadWhole(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw UsageError("cannot read the recording " + file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether two paths name one file: the same file once both exist (links included), else the
// same path.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec)) return std::filesystem::equivalent(a, b, ec);
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

// The outputs name files of their own, neither the recording nor each other, and replace an
// existing file only with --force; checked before anything is read or written.
void CheckOutputs(const PlotOptions& o) {
  if (SameFile(o.svg, o.file)) throw UsageError("--svg " + o.svg + " is the recording itself; name another file");
  if (o.png && SameFile(*o.png, o.file))
    throw UsageError("--png " + *o.png + " is the recording itself; name another file");
  if (o.png && SameFile(*o.png, o.svg)) throw UsageError("--svg and --png name the same file " + o.svg);
  tools_common::CheckOutput(o.svg, o.force);
  if (o.png) tools_common::CheckOutput(*o.png, o.force);
}

// Runs rsvg-convert (found on PATH, no shell); false when it is not installed.
// The PNG is written beside its name and renamed over it once whole.
bool ConvertToPng(const std::string& svg, const std::string& png, std::string* why) {
  const std::string part = png + ".part";
  std::vector<std::string> args = {"rsvg-convert", "--format", "png", "--output", part, svg};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "rsvg-convert", nullptr, nullptr, argv.data(), environ) != 0) {
    *why = "rsvg-convert is not installed (Debian: librsvg2-bin)";
    return false;
  }
  int status = 0;
  std::error_code ec;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "rsvg-convert is not installed (Debian: librsvg2-bin)"
                                                            : "rsvg-convert failed on " + svg;
    std::filesystem::remove(part, ec);
    return false;
  }
  std::filesystem::rename(part, png, ec);
  if (ec) {
    *why = "cannot write " + png + ": " + ec.message();
    std::filesystem::remove(part, ec);
    return false;
  }
  return true;
}

int RunPlot(Session& s, const PlotOptions& o) {
  s.will_not_save();
  CheckOutputs(o);
  const Recording recording = ParseRecording(ReadWhole(o.file), o.file);
  std::map<std::string, SensorLimits> limits;
  for (const SensorReading& r : ReadSensors(s).readings) {
    const double scale = r.info ? std::pow(10.0, UnitOf(*r.info).shift) : 1;
    limits[r.info->name ? r.info->name : FormatId(r.info->id)] = {double(r.low) * scale, double(r.high) * scale};
  }
  const size_t n = recording.time_ms.size();
  const std::string readings = std::to_string(n) + (n == 1 ? " reading" : " readings");
  const std::string title = "Sensors of " + std::filesystem::path(o.file).filename().string() + ", " + readings;
  tools_common::WriteOutput(o.svg, PlotSvg(recording, limits, title), o.force);
  bool png = false;
  std::string why;
  if (o.png) {
    png = ConvertToPng(o.svg, *o.png, &why);
    if (!png) s.err() << "boardctl: " << why << "; wrote " << o.svg << " only\n";
  }
  if (s.json()) {
    Json j;
    j["svg"] = o.svg;
    j["png"] = png ? Json(*o.png) : Json(nullptr);
    j["readings"] = recording.time_ms.size();
    j["sensors"] = recording.columns;
    s.Emit(j);
  } else {
    const size_t sensors = recording.columns.size();
    s.out() << "plotted " << readings << " of " << sensors << (sensors == 1 ? " sensor" : " sensors") << " to " << o.svg
            << (png ? " and " + *o.png : std::string()) << "\n";
  }
  return kExitOk;
}

}  // namespace

void AddSensorsPlotCommand(CLI::App& sensors, Selection& selection) {
  auto o = std::make_shared<PlotOptions>();
  CLI::App* sub = sensors.add_subcommand("plot", "Draw a recording of sensors --record as an SVG (and a PNG)");
  FreshEachParse(sub, o);
  sub->add_option("FILE", o->file, "The recording (CSV or JSON lines)")->required();
  sub->add_option("--svg", o->svg, "Write the plot to OUT as a standalone SVG")->required()->type_name("OUT");
  sub->add_option("--png", o->png, "Also write it as a PNG, when rsvg-convert is installed")->type_name("OUT");
  sub->add_flag("--force", o->force, "Replace an existing OUT (never the recording itself)");
  Choose(sub, selection, [o](Session& s) { return RunPlot(s, *o); });
}

}  // namespace boardctl
