// The board profile parser and checks: the input is profile text, taken as a merge patch
// over the built-in profile when it is a JSON object (so that small inputs reach the device
// checks) and as a whole profile otherwise. A profile the board cannot use must be refused
// with a ProfileError naming the place; any other exception, or a crash, is a finding.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/vboard/board_errors.h"
#include "platform/vboard/profile.h"
#include "platform/vboard/profile_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    nlohmann::json profile = vboard::ParseProfileText(text, "fuzz.json");
    if (profile.is_object()) profile = vboard::DefaultProfileWith(profile);
    vboard::ValidateProfile(profile, "fuzz.json");
  } catch (const vboard::ProfileError&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "a profile was refused without a ProfileError: %s\n", e.what());
    std::abort();
  }
  return 0;
}
