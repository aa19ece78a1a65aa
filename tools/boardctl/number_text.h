// Numbers as the user types them on boardctl's command line and in scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace boardctl {

// A 32-bit value: decimal ("64"), hex ("0x40"), or a negative decimal down to -2147483648,
// taken as its two's complement ("-1" is 0xFFFFFFFF). Anything else gives nullopt.
std::optional<uint32_t> ParseNumber32(std::string_view text);

}  // namespace boardctl
