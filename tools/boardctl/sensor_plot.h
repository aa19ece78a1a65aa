// A recording (sensor_recording.h) drawn as one standalone SVG: one panel per kind of
// sensor (temperatures, fans, voltages, in that order; a kind the recording lacks has no
// panel), board time in seconds on the x axis, each sensor a polyline in its own colour and
// labelled at its end and in the panel's legend, each sensor's low and high limits as dashed
// lines of its colour where they fall inside the panel, and every sample outside its limits
// marked (class "alarm"). The same recording and limits give the same bytes.
#pragma once

#include <map>
#include <string>

#include "sensor_recording.h"

namespace boardctl {

struct SensorLimits {
  double low = 0;
  double high = 0;
};

// `limits` by sensor name ("CPU"); a sensor without limits gets no dashed lines or alarms.
std::string PlotSvg(const Recording& recording, const std::map<std::string, SensorLimits>& limits,
                    const std::string& title);

}  // namespace boardctl
