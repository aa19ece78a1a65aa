// Where a board's profile comes from: the built-in one, text, a file; and checking a whole
// profile (profile.h reads the values inside one).
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace vboard {

// The built-in default profile (the board every tool uses when none is given).
const nlohmann::json& DefaultProfile();
// The default profile with a JSON merge patch applied (RFC 7396: objects merge, a null
// removes a key, arrays are replaced): how tests describe "the default board, but ...".
nlohmann::json DefaultProfileWith(const nlohmann::json& patch);
// Parses profile text. A syntax error throws ProfileError "<source>:<line>:<column>: ...".
nlohmann::json ParseProfileText(const std::string& text, const std::string& source);
// Checks a parsed profile by building a board from it (nothing else is touched).
// Relative "file" paths are taken from `files_dir` (empty: the current folder).
void ValidateProfile(const nlohmann::json& profile, const std::string& source,
                     const std::filesystem::path& files_dir = {});
// Parses and validates a profile file. Throws ProfileError naming the file and key/line.
nlohmann::json LoadProfileFile(const std::filesystem::path& file);
// Only parses it (syntax errors with line and column); building a Board checks the rest.
nlohmann::json ReadProfileFile(const std::filesystem::path& file);

}  // namespace vboard
