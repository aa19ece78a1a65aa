// Profiles from text, files and the built-in one (profile_source.h): syntax errors with line
// and column, a whole profile checked by building a board of it.
#include "profile_source.h"

#include "board.h"
#include "file_io.h"
#include "profile.h"

namespace vboard {

namespace {

// "source:line:column: " of the 0-based offset `at` in `text`.
std::string Place(const std::string& text, const std::string& source, size_t at) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return source + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

}  // namespace

nlohmann::json ParseProfileText(const std::string& text, const std::string& source) {
  CheckJsonNesting(text, source);
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // e.byte is the 1-based offset of the character where parsing stopped.
    std::string detail = e.what();
    // nlohmann's text reads "[json.exception.parse_error.101] parse error at line 3, column 5:
    // syntax error while parsing ..."; keep what follows the position.
    size_t at = detail.find("column");
    if (at != std::string::npos) at = detail.find(": ", at);
    if (at != std::string::npos) detail = detail.substr(at + 2);
    throw ProfileError(Place(text, source, e.byte == 0 ? 0 : e.byte - 1) + "JSON syntax error: " + detail);
  } catch (const nlohmann::json::exception& e) {
    // A number too large for a double (1e400) is the one other way parsing fails; the
    // library names the number ("number overflow parsing '1e400'") but not its place.
    const std::string detail = e.what();
    const size_t open = detail.find('\''), close = detail.rfind('\'');
    const std::string number = open != std::string::npos && close > open ? detail.substr(open + 1, close - open - 1) : "";
    const size_t at = number.empty() ? std::string::npos : text.find(number);
    const std::string place = at == std::string::npos ? source + ": " : Place(text, source, at);
    throw ProfileError(place + (number.empty() ? detail : "the number " + number + " is out of range"));
  }
}

nlohmann::json ReadProfileFile(const std::filesystem::path& file) {
  std::optional<std::vector<uint8_t>> bytes = ReadStateBytes(file, kMaxProfileFileSize);
  if (!bytes) throw ProfileError(file.string() + ": cannot read the profile file (it does not exist)");
  return ParseProfileText(std::string(bytes->begin(), bytes->end()), file.string());
}

nlohmann::json LoadProfileFile(const std::filesystem::path& file) {
  nlohmann::json profile = ReadProfileFile(file);
  ValidateProfile(profile, file.string(), file.parent_path());
  return profile;
}

void ValidateProfile(const nlohmann::json& profile, const std::string& source,
                     const std::filesystem::path& files_dir) {
  Board check(profile, source, files_dir);
}

extern const std::string_view kDefaultProfileText;  // generated from default_profile.json

const nlohmann::json& DefaultProfile() {
  static const nlohmann::json profile =
      ParseProfileText(std::string(kDefaultProfileText), "built-in profile");
  return profile;
}

nlohmann::json DefaultProfileWith(const nlohmann::json& patch) {
  nlohmann::json profile = DefaultProfile();
  profile.merge_patch(patch);
  return profile;
}

}  // namespace vboard
