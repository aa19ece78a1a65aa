// What one read of `sensors --watch` shows, fitted to the width of the terminal: each
// reading's `sensors` line with its sensor's minimum, maximum and average so far, then the
// watchdog and, when it restarted the board since the last read, a line saying so.
//
// A line never runs past the width. When the full lines are too wide, every reading's line
// takes the next shorter form that lets all of them fit: the statistics without their units;
// without the limits; the limits without the statistics; value and alarm alone. What is still
// too wide is cut. So at 80 columns a reading shows its value, its alarm and its statistics.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sensor_readings.h"
#include "sensor_recording.h"

namespace boardctl {

// The columns a terminal gives `text` (UTF-8): one per character.
size_t TextColumns(std::string_view text);

// The width to fit: $COLUMNS when it holds a positive number, else the terminal's on `fd`;
// nullopt when neither says (output into a file or a pipe keeps its full lines).
std::optional<size_t> OutputColumns(int fd);

// The lines of one read, none wider than `width` (when given).
std::vector<std::string> WatchLines(const SensorSnapshot& snapshot, const SensorStats& stats,
                                    std::optional<size_t> width, std::optional<uint64_t> restarted_at_ms);

}  // namespace boardctl
