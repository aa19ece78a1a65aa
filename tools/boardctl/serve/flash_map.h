// The flash chip's map for the web view, drawn as flashtool draws an update's result: the
// regions, and the 4 KiB blocks that the last change of the flash seen by the server wrote
// (programmed, or erased and left empty).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace boardctl::serve {

// The blocks that differ between two images of the flash, by block number.
std::vector<uint32_t> ChangedBlocks(const uint8_t* before, const uint8_t* after, size_t size);

// The map of `flash` (the whole chip) with `written` marked; `caption` says since when.
std::string DrawFlashMap(const uint8_t* flash, size_t size, const std::vector<uint32_t>& written,
                         const std::string& caption);

}  // namespace boardctl::serve
