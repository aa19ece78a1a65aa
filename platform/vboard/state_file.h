// A device's own file in the board's state directory (variables.json, side_ports.json, ...).
//
// ReadStateFile hands the file's JSON root to `read`, or does nothing when the file is absent;
// a file that does not parse, or that `read` rejects through ProfileNode, raises ProfileError
// naming the file and the key. WriteStateFile writes the JSON atomically.
#pragma once

#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "profile.h"

namespace vboard {

void ReadStateFile(const std::filesystem::path& file,
                   const std::function<void(const ProfileNode& root)>& read);
void WriteStateFile(const std::filesystem::path& file, const nlohmann::json& state);

}  // namespace vboard
