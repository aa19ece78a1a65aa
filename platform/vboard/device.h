// A device model of the virtual board: the interface every model under devices/ implements.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "device_links.h"

namespace vboard {

class Board;

// A device model. Constructed with the board after the buses exist; claims ports, memory,
// MSRs and SMI values in attach(). load()/save() keep persistent state in the state dir.
// Construction and attach() must not touch the state directory: a board is also built just
// to check a profile. save() is handed a transaction's staging directory and writes its
// files there (with WriteFileAtomic, file_io.h); a file identical to the saved one is
// dropped, and a large file may be skipped when the device knows it did not change. A file
// no longer wanted goes with RemoveStateFile. load() of a missing file keeps the profile's
// initial state (board init and reset remove the devices' files).
//
// describe() adds the device's state, as people read it, to `state` (an empty object that
// `boardctl board show` prints under the device's name); a device with nothing to show
// leaves it empty.
class Device : public LinkOwner {
 public:
  virtual ~Device() = default;
  virtual void attach(Board& board) = 0;
  virtual void load(const std::filesystem::path& /*state_dir*/) {}
  virtual void save(const std::filesystem::path& /*state_dir*/) {}
  virtual void describe(nlohmann::json& /*state*/) const {}
};

template <class T, bool kRequired>
bool BasicLink<T, kRequired>::bind(Device* device) {
  target_ = dynamic_cast<T*>(device);
  return target_ != nullptr || device == nullptr;
}

}  // namespace vboard
