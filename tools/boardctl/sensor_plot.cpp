#include "sensor_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/common/svg_writer.h"

namespace boardctl {

namespace {

using tools_common::SvgAnchor;
using tools_common::SvgAttributes;
using tools_common::SvgPoint;
using tools_common::SvgWriter;

// A kind of sensor and how it is drawn: all its sensors in one panel, or each in a small
// panel of its own (the voltages: 1.2 V and 12 V rails on one scale would all be flat lines).
struct PanelKind {
  const char* unit;
  const char* title;
  bool panel_per_sensor;
};
constexpr PanelKind kKinds[] = {{"°C", "Temperatures (°C)", false},
                                {"RPM", "Fans (RPM)", false},
                                {"V", "Voltages (V), each rail on its own scale", true}};

constexpr double kWidth = 1080, kTop = 40, kLeft = 70, kPlotWidth = 640, kLegendX = kLeft + kPlotWidth + 120;
constexpr double kPlotHeight = 200, kRailPlotHeight = 70;  // the drawing area of a panel
constexpr double kAxisRoom = 40;                           // tick labels and the axis title below it
constexpr double kTitleRoom = 30, kRailTitleRoom = 22;
constexpr size_t kFewReadings = 30;  // up to this many readings, each is also drawn as a point
constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b"};

constexpr const char* kStyle =
    "text{font-family:sans-serif;font-size:12px;fill:#222}"
    ".title{font-size:16px;font-weight:bold}.panel-title{font-size:13px;font-weight:bold}"
    ".rail-title{font-size:12px;font-weight:bold}.note{font-size:11px;fill:#555}"
    ".frame{fill:none;stroke:#888}.grid{stroke:#ddd}.line{fill:none;stroke-width:1.5}"
    ".limit{stroke-dasharray:6 4;stroke-width:1}.alarm{stroke:#222;stroke-width:0.75}";

// A step of 1, 2 or 5 × 10^n giving about `ticks` intervals over `span`.
double NiceStep(double span, int ticks) {
  // span must be above zero for log10 to be finite; Panel sees to that for both axes. A span of 12
  // over 5 ticks gives raw 2.4 and p 1, so the step is 5; a span of 37 gives raw 7.4, which is
  // past all three multiples, so the step is 10.
  const double raw = span / ticks;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (raw <= m * p) return m * p;
  return 10 * p;
}

// One form for every label of an axis: as many decimals as its step needs.
int DecimalsFor(double step) { return std::max(0, int(-std::floor(std::log10(step) + 1e-9))); }

std::string Label(double v, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(v) < 1e-12 ? 0.0 : v);
  return text;
}

// The marks of an alarm: a triangle pointing up for a reading above its high limit, down for
// one below its low limit.
std::vector<SvgPoint> Triangle(double x, double y, bool up) {
  constexpr double r = 4.5;
  return up ? std::vector<SvgPoint>{{x, y - r}, {x + r, y + r * 0.75}, {x - r, y + r * 0.75}}
            : std::vector<SvgPoint>{{x, y + r}, {x + r, y - r * 0.75}, {x - r, y - r * 0.75}};
}

// The board time axis shared by every panel: from a tick at or before the first reading to
// one at or after the last (0 for a recording from the board's start).
struct TimeAxis {
  double from = 0, to = 1, step = 1;
  int decimals = 0;
  double x_of(double t) const { return kLeft + (t - from) / (to - from) * kPlotWidth; }
};

TimeAxis TimeAxisOf(const Recording& rec) {
  const double t0 = double(rec.time_ms.front()) / 1000.0;
  const double t1 = std::max(double(rec.time_ms.back()) / 1000.0, t0 + 1);
  TimeAxis axis;
  axis.step = NiceStep(t1 - t0, 8);
  axis.from = std::floor(t0 / axis.step + 1e-9) * axis.step;
  axis.to = std::ceil(t1 / axis.step - 1e-9) * axis.step;
  if (axis.to <= axis.from) axis.to = axis.from + axis.step;
  axis.decimals = DecimalsFor(axis.step);
  return axis;
}

// Where each line's name goes at its right end: beside the last reading, moved down just
// enough that names of lines ending close together do not print over each other.
template <class YOf>
std::vector<double> EndLabelPositions(const Recording& rec, const std::vector<size_t>& columns, YOf y_of) {
  constexpr double kLabelGap = 12;  // px between two names' baselines
  std::vector<double> y(columns.size(), 0);
  // Holds only columns with at least one value. The others keep y 0, which Panel does not use, and
  // must not push real names down.
  std::vector<size_t> order;
  for (size_t i = 0; i < columns.size(); ++i) {
    for (size_t r = rec.values.size(); r-- > 0;)
      if (const std::optional<double>& v = rec.values[r][columns[i]]) {
        y[i] = y_of(*v);
        order.push_back(i);
        break;
      }
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return y[a] < y[b]; });
  // SVG's y grows downwards, so names are settled from the top: line ends at 100, 103 and 105
  // become 100, 112 and 124.
  for (size_t k = 1; k < order.size(); ++k) y[order[k]] = std::max(y[order[k]], y[order[k - 1]] + kLabelGap);
  return y;
}

// One sensor as a panel draws it, with its colour.
struct Series {
  size_t column;
  std::string colour;
};

struct PanelSpec {
  std::string heading;  // above the first of a kind's small panels
  std::string title;
  bool rail = false;  // a small panel of one voltage rail
  std::vector<Series> series;
  bool axis_title = true;  // the small panels above the last of their kind leave it out
  double height() const {
    return (heading.empty() ? 0 : kTitleRoom) + (rail ? kRailTitleRoom + kRailPlotHeight : kTitleRoom + kPlotHeight) +
           (axis_title ? kAxisRoom : kAxisRoom - 16);
  }
};

// The decimals `sensors` shows a value of this unit with.
int UnitDecimals(const std::string& unit) { return unit == "V" ? 3 : unit == "°C" ? 1 : 0; }

void Panel(SvgWriter& svg, const Recording& rec, const std::map<std::string, SensorLimits>& limits,
           const TimeAxis& time, const PanelSpec& spec, double top) {
  const double height = spec.rail ? kRailPlotHeight : kPlotHeight;
  if (!spec.heading.empty()) {
    svg.text(kLeft, top + kTitleRoom - 8, spec.heading, {.cls = "panel-title"});
    top += kTitleRoom;
  }
  top += spec.rail ? kRailTitleRoom : kTitleRoom;
  double lo = INFINITY, hi = -INFINITY;
  for (const auto& row : rec.values)
    for (const Series& s : spec.series)
      if (row[s.column]) lo = std::min(lo, *row[s.column]), hi = std::max(hi, *row[s.column]);
  if (!std::isfinite(lo)) lo = 0, hi = 1;
  const double pad = std::max((hi - lo) * 0.1, std::max(std::fabs(hi) * 0.02, 0.01));
  lo -= pad;
  hi += pad;
  auto y_of = [&](double v) { return top + height - (v - lo) / (hi - lo) * height; };

  svg.begin_group({.cls = "panel"});
  svg.text(kLeft, top - 8, spec.title, {.cls = spec.rail ? "rail-title" : "panel-title"});
  const double ystep = NiceStep(hi - lo, spec.rail ? 3 : 5);
  const int ydecimals = DecimalsFor(ystep);
  for (double v = std::ceil(lo / ystep) * ystep; v <= hi; v += ystep) {
    svg.line(kLeft, y_of(v), kLeft + kPlotWidth, y_of(v), {.cls = "grid"});
    svg.text(kLeft - 6, y_of(v) + 4, Label(v, ydecimals), {}, SvgAnchor::kEnd);
  }
  for (double t = time.from; t <= time.to + time.step * 1e-6; t += time.step) {
    svg.line(time.x_of(t), top, time.x_of(t), top + height, {.cls = "grid"});
    svg.text(time.x_of(t), top + height + 16, Label(t, time.decimals), {}, SvgAnchor::kMiddle);
  }
  if (spec.axis_title) svg.text(kLeft + kPlotWidth / 2, top + height + 32, "board time (s)", {}, SvgAnchor::kMiddle);
  svg.rect(kLeft, top, kPlotWidth, height, {.cls = "frame"});

  std::vector<size_t> columns;
  for (const Series& s : spec.series) columns.push_back(s.column);
  const std::vector<double> label_y = EndLabelPositions(rec, columns, y_of);
  double legend_y = top + 10;
  for (size_t i = 0; i < spec.series.size(); ++i) {
    const Series& series = spec.series[i];
    const size_t c = series.column;
    const ColumnParts column = SplitColumn(rec.columns[c]);
    const std::string& name = column.name;
    const auto lim = limits.find(name);
    svg.begin_group({.cls = "sensor", .title = rec.columns[c]});
    // The limits on the panel's scale: a dashed line where one falls inside it; a rail's
    // panel also notes one beyond it at that edge. The legend names both.
    std::vector<std::string> beyond_top, beyond_bottom;
    if (lim != limits.end())
      for (const auto& [v, which] : {std::pair{lim->second.low, "low"}, std::pair{lim->second.high, "high"}}) {
        const std::string text = std::string(which) + " " + Label(v, UnitDecimals(column.unit)) + " " + column.unit;
        if (v >= lo && v <= hi)
          svg.line(kLeft, y_of(v), kLeft + kPlotWidth, y_of(v),
                   {.cls = "limit", .title = name + " " + text, .extra = {{"stroke", series.colour}}});
        else
          (v > hi ? beyond_top : beyond_bottom).push_back(text);
      }
    std::vector<SvgPoint> points;
    std::vector<std::pair<SvgPoint, bool>> alarms;  // where, and whether above the high limit
    size_t lows = 0, highs = 0;
    for (size_t r = 0; r < rec.values.size(); ++r) {
      const std::optional<double>& v = rec.values[r][c];
      if (!v) continue;
      points.push_back({time.x_of(double(rec.time_ms[r]) / 1000.0), y_of(*v)});
      if (lim == limits.end()) continue;
      if (*v > lim->second.high) alarms.push_back({points.back(), true}), ++highs;
      if (*v < lim->second.low) alarms.push_back({points.back(), false}), ++lows;
    }
    svg.polyline(points, {.cls = "line", .extra = {{"stroke", series.colour}}});
    if (points.size() <= kFewReadings)
      for (const SvgPoint& p : points) svg.circle(p.x, p.y, 2.5, {.cls = "point", .extra = {{"fill", series.colour}}});
    for (const auto& [p, up] : alarms)
      svg.polygon(Triangle(p.x, p.y, up), {.cls = "alarm",
                                           .title = name + (up ? " above its high limit" : " below its low limit"),
                                           .extra = {{"fill", series.colour}}});
    if (!points.empty() && !spec.rail)
      svg.text(points.back().x + 4, label_y[i] + 4, name, {.extra = {{"fill", series.colour}}});
    if (spec.rail && !beyond_top.empty())
      svg.text(kLeft + kPlotWidth - 4, top + 12, "above: " + beyond_top.front(), {.cls = "note"}, SvgAnchor::kEnd);
    if (spec.rail && !beyond_bottom.empty())
      svg.text(kLeft + kPlotWidth - 4, top + height - 5, "below: " + beyond_bottom.front(), {.cls = "note"},
               SvgAnchor::kEnd);

    // The legend: the line and name, under it the limits and a key for each kind of alarm
    // it had.
    svg.line(kLegendX, legend_y, kLegendX + 20, legend_y, {.cls = "line", .extra = {{"stroke", series.colour}}});
    svg.text(kLegendX + 26, legend_y + 4, name);
    if (lim != limits.end()) {
      legend_y += 14;
      svg.text(kLegendX + 26, legend_y + 4,
               "low " + Label(lim->second.low, UnitDecimals(column.unit)) + ", high " +
                   Label(lim->second.high, UnitDecimals(column.unit)) + " " + column.unit,
               {.cls = "note"});
    }
    for (const auto& [count, up] : {std::pair{highs, true}, std::pair{lows, false}}) {
      if (count == 0) continue;
      legend_y += 16;
      svg.polygon(Triangle(kLegendX + 10, legend_y, up), {.cls = "alarm", .extra = {{"fill", series.colour}}});
      svg.text(kLegendX + 26, legend_y + 4,
               std::to_string(count) + (count == 1 ? " reading " : " readings ") + (up ? "above high " : "below low ") +
                   Label(up ? lim->second.high : lim->second.low, UnitDecimals(column.unit)) + " " + column.unit,
               {.cls = "note"});
    }
    legend_y += 18;
    svg.end_group();
  }
  svg.end_group();
}

}  // namespace

std::string PlotSvg(const Recording& recording, const std::map<std::string, SensorLimits>& limits,
                    const std::string& title) {
  std::vector<PanelSpec> panels;
  for (const PanelKind& kind : kKinds) {
    std::vector<Series> series;
    for (size_t c = 0; c < recording.columns.size(); ++c)
      if (SplitColumn(recording.columns[c]).unit == kind.unit)
        series.push_back({c, kColours[series.size() % std::size(kColours)]});
    if (series.empty()) continue;
    if (!kind.panel_per_sensor) {
      panels.push_back({"", kind.title, false, series});
      continue;
    }
    for (const Series& s : series)
      panels.push_back({"", SplitColumn(recording.columns[s.column]).name, true, {s}, false});
    panels[panels.size() - series.size()].heading = kind.title;
    panels.back().axis_title = true;
  }
  double height = kTop + 10;
  for (const PanelSpec& p : panels) height += p.height();
  SvgWriter svg(kWidth, height);
  svg.style(kStyle);
  svg.text(kLeft, 24, title, {.cls = "title"});
  if (!recording.time_ms.empty()) {
    const TimeAxis time = TimeAxisOf(recording);
    double top = kTop;
    for (const PanelSpec& p : panels) {
      Panel(svg, recording, limits, time, p, top);
      top += p.height();
    }
  }
  return svg.finish();
}

}  // namespace boardctl
