// Parsing numbers as the user types them on the command line and in scripts
// (number_text.h).
#include "number_text.h"

#include <charconv>

namespace boardctl {

std::optional<uint32_t> ParseNumber32(std::string_view text) {
  bool negative = false;
  int base = 10;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // A bare "0x" is too short for this branch and fails below as decimal, because parsing stops at
  // the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    if (negative) return std::nullopt;
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // For an unsigned type from_chars accepts no sign, so "--5" fails; the end check refuses
  // trailing text as in "12a".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) {
    if (magnitude > 0x80000000ull) return std::nullopt;
    // The cast keeps the low 32 bits, so "-50" gives 4294967246.
    return static_cast<uint32_t>(0 - magnitude);
  }
  if (magnitude > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(magnitude);
}

}  // namespace boardctl
