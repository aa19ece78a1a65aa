/*
 * Turns a parsed recording into SVG text. PlotSvg sorts the columns into panels by unit, sizes the
 * drawing from the number of panels and calls Panel for each. Panel settles the value and time
 * ranges first, since the mapping lambdas, the grid, the limit lines and the samples all rest on
 * them, and draws the grid and frame before the sensors so that the sensor lines lie on top.
 * Columns are handed around as indexes into the recording, and a missing sample is skipped, not
 * drawn as zero.
 */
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

// unit is compared as exact text with what SplitColumn finds in a column name, so it must match
// the symbol written into the recording.
struct PanelKind {
  const char* unit;
  const char* title;
};
constexpr PanelKind kPanels[] = {{"°C", "Temperatures (°C)"}, {"RPM", "Fans (RPM)"}, {"V", "Voltages (V)"}};

constexpr double kWidth = 960, kPanelHeight = 240, kTop = 40, kLeft = 70, kPlotWidth = 640, kGap = 50;
constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b"};

// The class names here are the ones PlotSvg and Panel pass as cls; a rename on one side only
// leaves those elements unstyled.
constexpr const char* kStyle =
    "text{font-family:sans-serif;font-size:12px;fill:#222}"
    ".title{font-size:16px;font-weight:bold}.panel-title{font-size:13px;font-weight:bold}"
    ".frame{fill:none;stroke:#888}.grid{stroke:#ddd}.line{fill:none;stroke-width:1.5}"
    ".limit{stroke-dasharray:6 4;stroke-width:1}.alarm{fill:#d62728}";

// Decimals shrink as the number grows, and whole numbers get none: 0.5 gives 0.50, 12.5 gives
// 12.5, 120.4 gives 120 and 5 gives 5.
std::string Label(double v) {
  char text[32];
  const double a = std::fabs(v);
  std::snprintf(text, sizeof text, a >= 100 || v == std::round(v) ? "%.0f" : a >= 10 ? "%.1f" : "%.2f", v);
  return text;
}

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

// Needs at least one row, as the time range comes from the first and last entries; PlotSvg makes
// no call for a recording without rows.
void Panel(SvgWriter& svg, const Recording& rec, const std::map<std::string, SensorLimits>& limits,
           const PanelKind& kind, const std::vector<size_t>& columns, double top) {
  const double t0 = rec.time_ms.front() / 1000.0;
  double t1 = rec.time_ms.back() / 1000.0;
  // A single reading, or several at one time, would otherwise make x_of divide by zero.
  if (t1 <= t0) t1 = t0 + 1;
  double lo = INFINITY, hi = -INFINITY;
  for (const auto& row : rec.values)
    for (size_t c : columns)
      if (row[c]) lo = std::min(lo, *row[c]), hi = std::max(hi, *row[c]);
  // lo is still infinite when none of the panel's sensors has a value; the panel is then an empty
  // grid from 0 to 1.
  if (!std::isfinite(lo)) lo = 0, hi = 1;
  // A tenth of the range is added at each end, with a floor for flat lines: a steady 45 gets 0.9,
  // so the axis runs from 44.1 to 45.9, and a fan standing at 0 gets 0.01. This also keeps hi - lo
  // above zero for y_of and NiceStep.
  const double pad = std::max((hi - lo) * 0.1, std::max(std::fabs(hi) * 0.02, 0.01));
  lo -= pad;
  hi += pad;
  const double height = kPanelHeight - 40;
  auto x_of = [&](double t) { return kLeft + (t - t0) / (t1 - t0) * kPlotWidth; };
  auto y_of = [&](double v) { return top + height - (v - lo) / (hi - lo) * height; };

  svg.begin_group({.cls = "panel"});
  svg.text(kLeft, top - 8, kind.title, {.cls = "panel-title"});
  const double ystep = NiceStep(hi - lo, 5);
  for (double v = std::ceil(lo / ystep) * ystep; v <= hi; v += ystep) {
    svg.line(kLeft, y_of(v), kLeft + kPlotWidth, y_of(v), {.cls = "grid"});
    svg.text(kLeft - 6, y_of(v) + 4, Label(v), {}, SvgAnchor::kEnd);
  }
  const double xstep = NiceStep(t1 - t0, 8);
  // The 1e-9 keeps a last tick that repeated adding has carried a hair past t1.
  for (double t = std::ceil(t0 / xstep) * xstep; t <= t1 + 1e-9; t += xstep) {
    svg.line(x_of(t), top, x_of(t), top + height, {.cls = "grid"});
    svg.text(x_of(t), top + height + 16, Label(t), {}, SvgAnchor::kMiddle);
  }
  svg.text(kLeft + kPlotWidth / 2, top + height + 32, "board time (s)", {}, SvgAnchor::kMiddle);
  svg.rect(kLeft, top, kPlotWidth, height, {.cls = "frame"});

  const std::vector<double> label_y = EndLabelPositions(rec, columns, y_of);
  for (size_t i = 0; i < columns.size(); ++i) {
    const size_t c = columns[i];
    const std::string name = SplitColumn(rec.columns[c]).name;
    // The colours start again with the seventh sensor of a panel.
    const std::string colour = kColours[i % std::size(kColours)];
    const auto lim = limits.find(name);
    svg.begin_group({.cls = "sensor", .title = rec.columns[c]});
    if (lim != limits.end())
      for (double v : {lim->second.low, lim->second.high})
        if (v >= lo && v <= hi)
          svg.line(kLeft, y_of(v), kLeft + kPlotWidth, y_of(v),
                   {.cls = "limit", .title = name + (v == lim->second.low ? " low " : " high ") + Label(v),
                    .extra = {{"stroke", colour}}});
    std::vector<SvgPoint> points;
    std::vector<SvgPoint> alarms;
    for (size_t r = 0; r < rec.values.size(); ++r) {
      const std::optional<double>& v = rec.values[r][c];
      // A failed read adds no point, so the line runs straight from the sample before it to the
      // one after.
      if (!v) continue;
      points.push_back({x_of(rec.time_ms[r] / 1000.0), y_of(*v)});
      if (lim != limits.end() && (*v < lim->second.low || *v > lim->second.high)) alarms.push_back(points.back());
    }
    svg.polyline(points, {.cls = "line", .extra = {{"stroke", colour}}});
    for (const SvgPoint& p : alarms) svg.rect(p.x - 2.5, p.y - 2.5, 5, 5, {.cls = "alarm", .title = name + " alarm"});
    if (!points.empty()) svg.text(points.back().x + 4, label_y[i] + 4, name, {.extra = {{"fill", colour}}});
    svg.line(kLeft + kPlotWidth + 90, top + 10 + 18 * double(i), kLeft + kPlotWidth + 110, top + 10 + 18 * double(i),
             {.cls = "line", .extra = {{"stroke", colour}}});
    svg.text(kLeft + kPlotWidth + 116, top + 14 + 18 * double(i), name);
    svg.end_group();
  }
  svg.end_group();
}

}  // namespace

std::string PlotSvg(const Recording& recording, const std::map<std::string, SensorLimits>& limits,
                    const std::string& title) {
  std::vector<std::pair<const PanelKind*, std::vector<size_t>>> panels;
  for (const PanelKind& kind : kPanels) {
    std::vector<size_t> columns;
    for (size_t c = 0; c < recording.columns.size(); ++c)
      if (SplitColumn(recording.columns[c]).unit == kind.unit) columns.push_back(c);
    // Keeping a pointer is fine because kPanels lives as long as the program.
    if (!columns.empty()) panels.emplace_back(&kind, columns);
  }
  // Three panels give 40 + 3 × 290 = 910. Panel p has its top at 70 + 290 × p, where the extra 30
  // leaves room for the panel title above the frame.
  const double height = kTop + double(panels.size()) * (kPanelHeight + kGap);
  SvgWriter svg(kWidth, height);
  svg.style(kStyle);
  svg.text(kLeft, 24, title, {.cls = "title"});
  if (!recording.time_ms.empty())
    for (size_t p = 0; p < panels.size(); ++p)
      Panel(svg, recording, limits, *panels[p].first, panels[p].second, kTop + 30 + double(p) * (kPanelHeight + kGap));
  return svg.finish();
}

}  // namespace boardctl
