// The registry of device models. Each model is one file under devices/ and one line in
// device_registry.cpp; the board builds every registered device in order, and a factory may
// answer null when the profile leaves its device out.
#pragma once

#include <memory>

namespace vboard {

class Board;
class Device;

using DeviceFactory = std::unique_ptr<Device> (*)(Board& board);

struct DeviceEntry {
  const char* name;
  DeviceFactory make;
};

// The registered devices, in build order, ended by an entry with a null name.
const DeviceEntry* RegisteredDevices();

}  // namespace vboard
