// The check after an update: the image read back through the library against the capsule's.
//
// The library retries a block that does not read back and then gives up on it, still
// answering success; only a compare of the whole result shows it. The compare covers the
// ranges the update was meant to write (update_rules.h) and names every 4 KiB block in
// which a byte differs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "update_rules.h"

namespace flashtool {

struct ImageCompare {
  uint64_t bytes_compared = 0;
  std::vector<uint32_t> differing_blocks;  // flash offsets of 4 KiB blocks, ascending
};

ImageCompare CompareImages(const uint8_t* readback, const uint8_t* image, const std::vector<Span>& spans);

// The differing blocks by region, for people: "3 blocks of FV_MAIN (0x006D2000-0x006D4FFF)",
// regions joined by "; ". At most `ranges_named` ranges per region are named.
std::string DifferencesText(const std::vector<uint32_t>& differing_blocks, size_t ranges_named = 4);
// [{"region", "blocks", "ranges": [{"offset", "size", "blocks"}]}], every range.
nlohmann::ordered_json DifferencesJson(const std::vector<uint32_t>& differing_blocks);

}  // namespace flashtool
