// The registry of device models. Each model is one file under devices/ and one line in
// device_registry.cpp; the board builds every registered device in order, and a factory may
// answer null when the profile leaves its device out.
//
// A device file defines its entry with VBOARD_DEVICE_ENTRY, inside namespace vboard:
//
//   VBOARD_DEVICE_ENTRY(post_code) = {"post_code", &MakePostCode, {"post_codes"}, &CheckPostCodes,
//                                     {"post_code.stuck"}};
//
// and device_registry.cpp lists it with one line, `DEVICE(post_code)`. An entry names the
// top-level profile sections the device owns (a key no entry owns is a profile error) and a
// check that validates them: it is called once per owned section present in the profile and
// throws SettingError (profile.h) through ProfileNode::fail, naming the offending key.
// Factories may also throw SettingError while they read their settings. The last field lists
// the fault operations (faults.h) the device consults: a profile's fault rule for any other
// operation is refused, so a misspelt name cannot go unnoticed.
#pragma once

#include <array>
#include <memory>

namespace vboard {

class Board;
class Device;
class ProfileNode;

using DeviceFactory = std::unique_ptr<Device> (*)(Board& board);
// Checks one owned section (`section.pointer()` is "/<name>").
using SectionCheck = void (*)(const ProfileNode& section);

struct DeviceEntry {
  const char* name;
  DeviceFactory make;
  std::array<const char*, 4> sections{};  // owned top-level profile keys, unused slots null
  SectionCheck check = nullptr;
  std::array<const char*, 8> fault_operations{};  // unused slots null
};

// The registered devices, in build order, ended by an entry with a null name.
const DeviceEntry* RegisteredDevices();

}  // namespace vboard

// Defines the registry entry `vboard_device_<id>` (use inside namespace vboard).
#define VBOARD_DEVICE_ENTRY(id)                       \
  extern const ::vboard::DeviceEntry vboard_device_##id; \
  const ::vboard::DeviceEntry vboard_device_##id
