// A recording (sensor_recording.h) drawn as one standalone SVG: a panel for the
// temperatures, one for the fans, and a small panel per voltage rail on its own scale (a kind
// the recording lacks has none); board time in seconds on the x axis, from a tick at or before
// the first reading; each axis's labels in one form. Each sensor is a polyline in its own
// colour, labelled at its end (shared panels) and in the panel's legend with its limits; a
// limit inside the panel is a dashed line of its colour, and a rail's panel notes those
// beyond its edges. Every sample outside its limits is a triangle in the sensor's colour
// (class "alarm"), up for above high, down for below low, keyed with its count in the legend;
// a sensor of few samples is also drawn as points. The same recording and limits give the
// same bytes.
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
