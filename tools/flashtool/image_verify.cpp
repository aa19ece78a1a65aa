// Block-wise compare of two flash images over given ranges.
#include "image_verify.h"

#include <algorithm>
#include <cstring>

#include "flup_codes.h"

namespace flashtool {

namespace {

// Compares two flash images in 4 KiB blocks and describes the differing blocks by region.
// CompareImages returns block offsets sorted and without repeats; ByRegion relies on that order to
// join neighbouring blocks into ranges, and both the text and the JSON are built from its result.
// The text may cut the list of ranges short, the JSON gives them in full. The block size must stay
// a power of two, because offsets are rounded down with a mask.
constexpr uint32_t kCompareBlock = 0x1000;

}  // namespace

// Spans may be unaligned, unordered or overlapping. Overlapping bytes are counted twice in
// bytes_compared, but their block is listed once. Both buffers must reach the end of the furthest
// span.
ImageCompare CompareImages(const uint8_t* readback, const uint8_t* image, const std::vector<Span>& spans) {
  ImageCompare result;
  for (Span span : spans) {
    result.bytes_compared += span.size;
    for (uint32_t at = span.offset, end = span.offset + span.size; at < end;) {
      // To the end of this 4 KiB block or of the range, whichever comes first.
      const uint32_t next = std::min(end, (at & ~(kCompareBlock - 1)) + kCompareBlock);
      // A span at 0x1800 of size 0x1000 is compared as 0x1800-0x1FFF, reported as block 0x1000,
      // then as 0x2000-0x27FF, reported as block 0x2000.
      const uint32_t block = at & ~(kCompareBlock - 1);
      if (std::memcmp(readback + at, image + at, next - at) != 0 &&
          (result.differing_blocks.empty() || result.differing_blocks.back() != block))
        result.differing_blocks.push_back(block);
      at = next;
    }
  }
  // std::unique removes only adjacent repeats, so the sort must come first; spans out of order can
  // name the same block far apart.
  std::sort(result.differing_blocks.begin(), result.differing_blocks.end());
  result.differing_blocks.erase(std::unique(result.differing_blocks.begin(), result.differing_blocks.end()),
                                result.differing_blocks.end());
  return result;
}

namespace {

struct RegionDifference {
  std::string region;
  uint32_t blocks = 0;
  std::vector<Span> ranges;
};

// Needs ascending offsets: a new entry starts whenever the name differs from the last one, so
// unsorted input would split a region into several entries.
std::vector<RegionDifference> ByRegion(const std::vector<uint32_t>& differing_blocks) {
  std::vector<RegionDifference> regions;
  for (uint32_t at : differing_blocks) {
    const std::string name = RegionName(at);
    if (regions.empty() || regions.back().region != name) regions.push_back({name, 0, {}});
    RegionDifference& d = regions.back();
    ++d.blocks;
    // Blocks 0x5000, 0x6000 and 0x9000 of one region become two ranges: 0x5000 with size 0x2000,
    // and 0x9000 with size 0x1000.
    if (!d.ranges.empty() && d.ranges.back().offset + d.ranges.back().size == at) d.ranges.back().size += kCompareBlock;
    else d.ranges.push_back({at, kCompareBlock});
  }
  return regions;
}

}  // namespace

std::string DifferencesText(const std::vector<uint32_t>& differing_blocks, size_t ranges_named) {
  std::string text;
  for (const RegionDifference& d : ByRegion(differing_blocks)) {
    if (!text.empty()) text += "; ";
    text += std::to_string(d.blocks) + (d.blocks == 1 ? " block of " : " blocks of ") + d.region + " (";
    // The printed end is the last byte of the range, hence the - 1: a single block at 0x5000 ends
    // at 0x5FFF.
    for (size_t i = 0; i < d.ranges.size() && i < ranges_named; ++i)
      text += (i ? ", " : "") + Hex32(d.ranges[i].offset) + "-" + Hex32(d.ranges[i].offset + d.ranges[i].size - 1);
    if (d.ranges.size() > ranges_named) text += ", ... " + std::to_string(d.ranges.size() - ranges_named) + " more";
    text += ")";
  }
  return text;
}

nlohmann::ordered_json DifferencesJson(const std::vector<uint32_t>& differing_blocks) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const RegionDifference& d : ByRegion(differing_blocks)) {
    nlohmann::ordered_json ranges = nlohmann::ordered_json::array();
    for (Span r : d.ranges)
      ranges.push_back({{"offset", r.offset}, {"offset_hex", Hex32(r.offset)}, {"size", r.size}, {"size_hex", Hex32(r.size)}, {"blocks", r.size / kCompareBlock}});
    list.push_back({{"region", d.region}, {"blocks", d.blocks}, {"ranges", ranges}});
  }
  return list;
}

}  // namespace flashtool
