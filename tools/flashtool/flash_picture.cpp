// Drawing the flash map with the SVG writer.
#include "flash_picture.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "flup_codes.h"
#include "plan_report.h"
#include "firmware/flash_layout.h"
#include "svg_writer.h"

namespace flashtool {

namespace {

namespace fw = firmware;
using tools_common::SvgAnchor;
using tools_common::SvgWriter;

constexpr uint32_t kCellBlock = fw::kSectorSize;
constexpr int kColumns = 64;  // 256 KiB a row
constexpr int kRows = static_cast<int>(fw::kFlashSize / kCellBlock / kColumns);
constexpr double kCell = 12;
constexpr double kLeft = 86, kTop = 100;
constexpr double kGridWidth = kColumns * kCell, kGridHeight = kRows * kCell;
constexpr double kLabelX = kLeft + kGridWidth + 36;  // the region names, right of the grid
constexpr double kPanel = kLabelX + 215;
constexpr double kWidth = kPanel + 390, kHeight = kTop + kGridHeight + 28;
constexpr double kStateInset = 3;  // the region's colour shows above and below a block's mark

// One light colour per region, in flash order: fifteen that are told apart at a glance (a
// qualitative set, no two of one hue), ordered so that regions next to each other in the
// flash differ most, and light enough that every block mark stands out on them.
constexpr const char* kRegionColours[] = {
    "#d9d9d9", "#ffed6f", "#bebada", "#b3de69", "#fb8072", "#80b1d3", "#fdb462", "#8dd3c7",
    "#fccde5", "#ffffb3", "#bc80bd", "#ccebc5", "#c49c94", "#9edae5", "#dbdb8d",
};

struct StateStyle {
  BlockState state;
  const char* fill;
  double opacity;
};
// The order here is also the order of the legend and of the totals line. States with an opacity
// below 1 let the region's colour show through the mark.
constexpr StateStyle kStateStyles[] = {
    {BlockState::kSame, "#ffffff", 0.3},   {BlockState::kWrite, "#ea580c", 1},
    {BlockState::kWritten, "#15803d", 1},   {BlockState::kKept, "#475569", 0.55},
    {BlockState::kEraseOnly, "#0284c7", 1}, {BlockState::kFailed, "#dc2626", 1},
};

// Only the wording of kWritten depends on verified; the other states read the same in a plan and
// in a result.
std::string StateWords(BlockState s, bool verified) {
  switch (s) {
    case BlockState::kSame: return "same as installed";
    case BlockState::kWrite: return "to write";
    case BlockState::kWritten: return verified ? "written and verified" : "written (not verified)";
    case BlockState::kKept: return "kept as installed";
    case BlockState::kEraseOnly: return "erased only";
    case BlockState::kFailed: return "failed to verify";
  }
  return "?";
}

std::string Style() {
  std::string css =
      "text{font-family:sans-serif;font-size:11px;fill:#1e293b}"
      ".title{font-size:16px;font-weight:bold}"
      ".small{font-size:10px;fill:#475569}"
      ".label{font-size:10px;font-weight:bold}.leader{stroke:#64748b;stroke-width:0.75;fill:none}"
      ".grid{stroke:#ffffff;stroke-width:1}"
      ".frame{fill:none;stroke:#94a3b8;stroke-width:1}";
  for (size_t i = 0; i < std::size(kRegionColours); ++i)
    css += ".r" + std::to_string(i) + "{fill:" + kRegionColours[i] + "}";
  for (const StateStyle& s : kStateStyles)
    css += std::string(".s-") + BlockStateName(s.state) + "{fill:" + s.fill +
           ";fill-opacity:" + tools_common::SvgNumber(s.opacity) + "}";
  return css;
}

double X(int column) { return kLeft + column * kCell; }
double Y(int row) { return kTop + row * kCell; }

// The end is inclusive: offset 0x500000 with size 0x1000 ends at 0x500FFF. A size of 0 would give
// an end below the start.
std::string RangeText(uint32_t offset, uint32_t size) { return Hex32(offset) + "-" + Hex32(offset + size - 1); }

// The region's colour, as row segments.
void DrawBand(SvgWriter& svg, const RegionBlocks& r, size_t index) {
  const std::string cls = "r r" + std::to_string(index);
  const std::string title = std::string(r.name) + " " + RangeText(r.span.offset, r.span.size) + " (" +
                            Size(r.span.size) + "): " + RegionStateName(r.state);
  // The title sits on the group, so one text serves all row segments of the region.
  svg.begin_group({.cls = "region", .title = title, .extra = {{"data-region", std::string(r.name)}}});
  const uint32_t first = r.span.offset / kCellBlock, end = (r.span.offset + r.span.size) / kCellBlock;
  for (uint32_t b = first; b < end;) {
    // Cuts the band at the row's end. Blocks 1270 up to 1300 give 10 cells from column 54 of row
    // 19, then 20 cells from column 0 of row 20.
    const uint32_t row_end = std::min<uint32_t>(end, (b / kColumns + 1) * kColumns);
    svg.rect(X(b % kColumns), Y(b / kColumns), (row_end - b) * kCell, kCell, {.cls = cls});
    b = row_end;
  }
  svg.end_group();
}

// The block marks of one region: one rectangle per run of a state within a row.
void DrawBlocks(SvgWriter& svg, const FlashPlan& plan, const RegionBlocks& r) {
  const uint32_t first = r.span.offset / kCellBlock, end = (r.span.offset + r.span.size) / kCellBlock;
  for (uint32_t b = first; b < end;) {
    // The index is the block's number in the whole flash, not within the region, so plan.blocks
    // must reach to the end of the last region.
    const BlockState state = plan.blocks[b];
    // The run grows until the state changes, the region ends or a new row begins. A run from block
    // 62 stops at 64, because 64 % 64 is 0, and the rest becomes a second rectangle.
    uint32_t run_end = b + 1;
    while (run_end < end && plan.blocks[run_end] == state && run_end % kColumns != 0) ++run_end;
    const uint32_t count = run_end - b;
    const std::string title = std::string(r.name) + " " + RangeText(b * kCellBlock, count * kCellBlock) + ": " +
                              std::to_string(count) + (count == 1 ? " block " : " blocks ") +
                              StateWords(state, plan.verified);
    svg.rect(X(b % kColumns), Y(b / kColumns) + kStateInset, count * kCell, kCell - 2 * kStateInset,
             {.cls = std::string("b s-") + BlockStateName(state),
              .title = title,
              .extra = {{"data-offset", Hex32(b * kCellBlock)},
                        {"data-blocks", std::to_string(count)},
                        {"data-state", BlockStateName(state)}}});
    b = run_end;
  }
}

// The regions' names right of the grid, none over a cell: each beside the row its region
// starts in, moved down just enough to clear the name above, with a swatch of its colour
// and a leader line to the grid's edge at that row.
void DrawLabels(SvgWriter& svg, const FlashPlan& plan) {
  constexpr double kGap = 13;  // between two names' baselines
  double last = -1e9;
  for (size_t i = 0; i < plan.regions.size(); ++i) {
    const RegionBlocks& r = plan.regions[i];
    const uint32_t first = r.span.offset / kCellBlock;
    const double row_y = Y(int(first / kColumns)) + kCell / 2;
    const double y = std::max(row_y + 3.5, last + kGap);
    last = y;
    svg.polyline(std::vector<tools_common::SvgPoint>{{kLeft + kGridWidth + 1, row_y}, {kLabelX - 18, row_y},
                                                     {kLabelX - 14, y - 3.5}, {kLabelX - 2, y - 3.5}},
                 {.cls = "leader"});
    svg.rect(kLabelX, y - 8.5, 10, 10, {.cls = "r r" + std::to_string(i)});
    svg.text(kLabelX + 14, y, r.name, {.cls = "label", .extra = {{"data-region-label", std::string(r.name)}}});
  }
}

void DrawAxis(SvgWriter& svg) {
  // Every fourth row is labelled, a step of 1 MiB.
  for (int row = 0; row < kRows; row += 4)
    svg.text(kLeft - 6, Y(row) + kCell - 2, Hex32(row * kColumns * kCellBlock), {.cls = "small"}, SvgAnchor::kEnd);
  svg.text(X(0), kTop - 6, "+0", {.cls = "small"});
  svg.text(X(kColumns / 2), kTop - 6, "+128 KiB", {.cls = "small"}, SvgAnchor::kMiddle);
  // The text ends at the grid's right edge and names the start of the last column, 63 times 4 KiB.
  svg.text(X(kColumns), kTop - 6, "+252 KiB", {.cls = "small"}, SvgAnchor::kEnd);
  svg.begin_group({.cls = "grid"});
  // Inner lines only; the frame drawn last supplies the outer edges.
  for (int c = 1; c < kColumns; ++c) svg.line(X(c), kTop, X(c), kTop + kGridHeight);
  for (int r = 1; r < kRows; ++r) svg.line(kLeft, Y(r), kLeft + kGridWidth, Y(r));
  svg.end_group();
  svg.rect(kLeft, kTop, kGridWidth, kGridHeight, {.cls = "frame"});
}

void DrawLegend(SvgWriter& svg, const FlashPlan& plan) {
  double y = kTop + 4;
  svg.text(kPanel, y, "Blocks of 4 KiB", {.cls = "title"});
  y += 20;
  for (const StateStyle& s : kStateStyles) {
    // A result has no blocks left to write and a plan has none written yet, so the state that
    // cannot apply gets no row.
    if (s.state == (plan.result ? BlockState::kWrite : BlockState::kWritten)) continue;
    if (s.state == BlockState::kFailed && !plan.result) continue;
    // The sample lies on the first region's colour, so a translucent state looks here as it does
    // on the map.
    svg.rect(kPanel, y - 9, 24, kCell, {.cls = "r r0"});
    svg.rect(kPanel, y - 9 + kStateInset, 24, kCell - 2 * kStateInset, {.cls = std::string("s-") + BlockStateName(s.state)});
    svg.text(kPanel + 32, y, StateWords(s.state, plan.verified) + ": " + std::to_string(plan.count(s.state)),
             {.extra = {{"data-legend", BlockStateName(s.state)}}});
    y += 18;
  }
  y += 14;
  svg.text(kPanel, y, "Regions", {.cls = "title"});
  y += 20;
  for (size_t i = 0; i < plan.regions.size(); ++i) {
    const RegionBlocks& r = plan.regions[i];
    const uint32_t touched = r.count(BlockState::kWrite) + r.count(BlockState::kWritten) + r.count(BlockState::kEraseOnly);
    // The same index as in DrawBand, which ties the swatch to the band's colour.
    svg.rect(kPanel, y - 9, 12, 12, {.cls = "r r" + std::to_string(i)});
    svg.text(kPanel + 18, y, std::string(r.name), {.extra = {{"data-region", std::string(r.name)}}});
    svg.text(kPanel + 232, y, RegionStateName(r.state), {.cls = "small"});
    svg.text(kPanel + 372, y, std::to_string(touched) + "/" + std::to_string(r.blocks), {.cls = "small"},
             SvgAnchor::kEnd);
    y += 17;
  }
  svg.text(kPanel, y + 4, "state; blocks erased or programmed / blocks", {.cls = "small"});
}

std::string Totals(const FlashPlan& plan) {
  std::string text = std::to_string(plan.blocks.size()) + " blocks: ";
  bool first = true;
  for (const StateStyle& s : kStateStyles) {
    const uint32_t n = plan.count(s.state);
    // States without blocks are left out; first, not the loop position, decides on the comma, as
    // the leading states may be skipped.
    if (n == 0) continue;
    text += (first ? "" : ", ") + std::to_string(n) + " " + StateWords(s.state, plan.verified);
    first = false;
  }
  return text + "; " + std::to_string(plan.erases) + " erases, " + std::to_string(plan.programs) + " programs" +
         (plan.result ? "" : " (when every block reads back at the first try)");
}

}  // namespace

std::string DrawFlash(const FlashPlan& plan, const PictureLabels& labels) {
  SvgWriter svg(kWidth, kHeight);
  svg.style(Style());
  svg.rect(0, 0, kWidth, kHeight, {.extra = {{"fill", "#ffffff"}}});
  svg.text(kLeft, 24, (plan.result ? "Flash update done: " : "Flash update plan: ") + labels.capsule,
           {.cls = "title"});
  svg.text(kLeft, 44,
           "capsule firmware: " + (labels.identity.empty() ? std::string("no ROM-id") : labels.identity) +
               (labels.match.empty() ? "" : " (" + labels.match + ")"));
  svg.text(kLeft, 62, Totals(plan));
  svg.text(kLeft, 78, "16 MiB flash, one row per 256 KiB, one cell per 4 KiB block", {.cls = "small"});

  svg.begin_group({.id = "bands"});
  for (size_t i = 0; i < plan.regions.size(); ++i) DrawBand(svg, plan.regions[i], i);
  svg.end_group();
  svg.begin_group({.id = "blocks"});
  for (const RegionBlocks& r : plan.regions) DrawBlocks(svg, plan, r);
  svg.end_group();
  DrawAxis(svg);
  svg.begin_group({.id = "labels"});
  DrawLabels(svg, plan);
  svg.end_group();
  DrawLegend(svg, plan);
  return svg.finish();
}

}  // namespace flashtool
