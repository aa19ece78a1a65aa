// Where the BIOS keeps the buffers it publishes to the update library through DSDT named
// integers ("FLHB" for the flash services, "ANVM" for the variable service).
//
// The address is the named integer's value in the ACPI device's list ("acpi/dsdt/names"),
// so the DSDT and the buffers cannot disagree; a device section may also name it
// ("<section>/mailbox"), for buffers the BIOS keeps without publishing them. Both given and
// different is a profile error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "../board.h"
#include "../profile.h"

namespace vboard {

inline std::optional<uint64_t> PublishedAddress(const nlohmann::json& profile, const std::string& section,
                                                const char* name, uint64_t size) {
  std::optional<uint64_t> published, own;
  std::string where;
  nlohmann::json::json_pointer names_at("/acpi/dsdt/names");
  if (profile.contains(names_at) && profile.at(names_at).is_array()) {
    const nlohmann::json& names = profile.at(names_at);
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i].is_object() && names[i].value("name", "") == name && names[i].contains("value")) {
        ProfileNode value(names[i]["value"], "/acpi/dsdt/names/" + std::to_string(i) + "/value");
        published = value.unsigned_value(0xFFFFFFFF);
        where = value.pointer();
        break;
      }
  }
  if (profile.contains(section) && profile[section].is_object() && profile[section].contains("mailbox")) {
    ProfileNode value(profile[section]["mailbox"], "/" + section + "/mailbox");
    own = value.unsigned_value(0xFFFFFFFF);
    if (published && *published != *own)
      value.fail(std::string("differs from the DSDT's \"") + name + "\" (" + HexText(*published) + ")");
    where = value.pointer();
  }
  std::optional<uint64_t> address = own ? own : published;
  if (address && (*address % 16 || *address + size > 0x100000000ull))
    throw SettingError(where, std::string("the \"") + name + "\" buffers need " + HexText(size) +
                                  " bytes, 16-byte aligned, below 4 GiB");
  return address;
}

// Lays out `size` bytes of buffers at `base`: in the RAM that covers them, else in a region
// of their own.
inline void PlaceBuffers(Board& board, const char* region, uint64_t base, uint64_t size) {
  if (!board.memory().covering(base, size)) board.memory().add_region(region, base, size);
}

}  // namespace vboard
