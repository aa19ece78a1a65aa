// The firmware's side of the ACPI global lock, as other device models see it: the lock word
// the firmware and the deliverables contend for (global_lock.cpp has the model).
#pragma once

#include <cstdint>
#include <optional>

namespace vboard {

class GlobalLockApi {
 public:
  static constexpr const char* kName = "global_lock";
  virtual ~GlobalLockApi() = default;
  // The lock word as memory holds it (bit 1 Owned, bit 0 Pending); nullopt when the board
  // has no lock word (no FACS that memory maps).
  virtual std::optional<uint32_t> lock_word() const = 0;
};

}  // namespace vboard
