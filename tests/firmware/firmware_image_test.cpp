// The firmware image generator: a consistent image for the flash map, the variants tests and
// users ask for, and descriptions it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "firmware/firmware_image.h"
#include "firmware/flash_layout.h"
#include "firmware/image_facts.h"

namespace firmware {
namespace {

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

size_t Count(const std::vector<uint8_t>& image, const void* marker, size_t length) {
  size_t n = 0;
  for (size_t i = 0; i + length <= image.size(); ++i) n += std::memcmp(&image[i], marker, length) == 0;
  return n;
}

const std::vector<uint8_t>& DefaultImage() {
  static const std::vector<uint8_t> image = BuildFirmwareImage({});
  return image;
}

TEST(FlashLayout, RegionsAscendWithoutGapsAndCoverTheFlash) {
  uint32_t next = 0;
  for (const FlashRegion& r : kRegions) {
    EXPECT_EQ(r.offset, next) << r.name;
    EXPECT_EQ(r.size % kSectorSize, 0u) << r.name;
    next = r.offset + r.size;
  }
  EXPECT_EQ(next, kFlashSize);
  EXPECT_EQ(RegionAt(kRecordStoreOffset)->name, "FV_BACKUP");
  EXPECT_EQ(FindRegion("FV_RESERVED"), nullptr);
}

TEST(FirmwareImage, EveryVolumeHasAValidHeader) {
  const auto& image = DefaultImage();
  ASSERT_EQ(image.size(), kFlashSize);
  EXPECT_EQ(Le32(image, 0x10), 0x0FF0A55Au);  // flash descriptor
  for (const FlashRegion& r : kRegions) {
    SCOPED_TRACE(std::string(r.name));
    bool volume = r.kind == RegionKind::kVolume || r.kind == RegionKind::kNvram;
    ASSERT_EQ(HasVolumeSignature(image.data(), image.size(), std::string(r.name)), volume);
    if (!volume) continue;
    EXPECT_EQ(Le32(image, r.offset + 32), r.size);  // FvLength
    uint16_t header = Le16(image, r.offset + kFvHeaderLengthOffset);
    EXPECT_EQ(header, kFvHeaderLength);
    uint16_t sum = 0;
    for (uint32_t i = 0; i < header; i += 2) sum = uint16_t(sum + Le16(image, r.offset + i));
    EXPECT_EQ(sum, 0) << "header checksum";
    uint16_t ext = Le16(image, r.offset + kFvExtHeaderOffset);
    EXPECT_EQ(ext != 0, r.ext_header);
    if (ext) { EXPECT_EQ(Le32(image, r.offset + ext + 16), kFvExtHeaderSize); }
    // Contents after the header, free space at the end.
    EXPECT_EQ(image[r.offset + r.size - 1], 0xFF);
  }
}

TEST(FirmwareImage, HoldsTheStructuresTheFirmwareAndTheLibraryLookFor) {
  const auto& image = DefaultImage();
  auto id = FindRomId(image.data(), image.size());
  ASSERT_TRUE(id);
  EXPECT_EQ(id->guid_offset % 8, 0u);
  EXPECT_EQ(RegionAt(id->guid_offset)->name, "FV_BB");
  EXPECT_EQ(id->model, "QV-N215L-T3-K8");
  EXPECT_EQ(id->customer, "SI");
  EXPECT_EQ(id->platform, "R7314");
  EXPECT_EQ(id->byte11, 0);

  auto me = FindMeVersion(image.data(), image.size());
  ASSERT_TRUE(me);
  EXPECT_EQ(FormatMeVersion(*me), "16.1.30.2307");

  auto bsa = FindBsa(image.data(), image.size());
  ASSERT_TRUE(bsa);
  EXPECT_EQ(RegionAt(bsa->offset)->name, "FV_US_MAIN");
  EXPECT_EQ(bsa->length, FirmwareSpec::DefaultBsaData().size());

  auto store = WalkRecordStore(image.data(), image.size());
  EXPECT_TRUE(store.well_formed);
  std::vector<std::string> tags;
  for (const auto& r : store.records) tags.push_back(TagText(r.tag));
  EXPECT_EQ(tags, (std::vector<std::string>{"SNUM", "MACA", "UUID", "SICF"}));
  EXPECT_EQ(std::memcmp(&image[kRecordStoreOffset], "$RST", 4), 0);

  // Volume contents never imitate a marker: each occurs exactly where it was put.
  EXPECT_EQ(Count(image, "BSA_", 4), 1u);
  EXPECT_EQ(Count(image, "$MN2", 4), 1u);
  EXPECT_EQ(Count(image, "SICF", 4), 1u);
  EXPECT_EQ(Count(image, kRomIdGuid.data(), 16), 1u);
  EXPECT_EQ(Count(image, "_FVH", 4), 13u);
  EXPECT_EQ(BuildFirmwareImage({}), image) << "the same description gives the same bytes";
}

// Variants: each changes what it says and nothing outside its place.
TEST(FirmwareImage, VariantsChangeOnlyWhatTheyDescribe) {
  const auto& base = DefaultImage();
  auto differing = [&](const std::vector<uint8_t>& other) {
    std::vector<std::string> regions;
    for (const FlashRegion& r : kRegions)
      if (!std::equal(base.begin() + r.offset, base.begin() + r.offset + r.size, other.begin() + r.offset))
        regions.emplace_back(r.name);
    return regions;
  };

  FirmwareSpec revised;
  revised.revisions["FV_MAIN"] = 2;
  EXPECT_EQ(differing(BuildFirmwareImage(revised)), std::vector<std::string>{"FV_MAIN"});

  FirmwareSpec model;
  model.rom_ids[0].model = "QV-N215L-T3-K9";
  auto other = BuildFirmwareImage(model);
  EXPECT_EQ(differing(other), std::vector<std::string>{"FV_BB"});
  EXPECT_EQ(FindRomId(other.data(), other.size())->model, "QV-N215L-T3-K9");

  FirmwareSpec no_id;
  no_id.rom_ids.clear();
  other = BuildFirmwareImage(no_id);
  EXPECT_FALSE(FindRomId(other.data(), other.size()));

  FirmwareSpec two_ids;
  two_ids.rom_ids.push_back({});
  two_ids.rom_ids.back().offset = 0xF80000;
  two_ids.rom_ids.back().model = "LOWER";
  other = BuildFirmwareImage(two_ids);
  EXPECT_EQ(FindRomId(other.data(), other.size())->model, "QV-N215L-T3-K8") << "the higher one";

  FirmwareSpec me;
  me.me_version = MeVersion{16, 1, 30, 2306};
  other = BuildFirmwareImage(me);
  EXPECT_EQ(differing(other), std::vector<std::string>{"ME"});
  EXPECT_EQ(*FindMeVersion(other.data(), other.size()), (MeVersion{16, 1, 30, 2306}));
  me.me_version.reset();
  other = BuildFirmwareImage(me);
  EXPECT_FALSE(FindMeVersion(other.data(), other.size()));

  FirmwareSpec unsigned_main;
  unsigned_main.unsigned_regions = {"FV_MAIN"};
  other = BuildFirmwareImage(unsigned_main);
  EXPECT_FALSE(HasVolumeSignature(other.data(), other.size(), "FV_MAIN"));
  EXPECT_EQ(Le32(other, 0x6D0000 + kFvSignatureOffset), 0xFFFFFFFFu);

  FirmwareSpec records;
  records.records = {{kSicfTag, {1, 2, 3}}};
  other = BuildFirmwareImage(records);
  EXPECT_EQ(differing(other), std::vector<std::string>{"FV_BACKUP"});
  auto store = WalkRecordStore(other.data(), other.size());
  ASSERT_EQ(store.records.size(), 1u);
  EXPECT_EQ(store.records[0].size, 3u);
  EXPECT_EQ(store.records[0].span(), 12u);
}

TEST(FirmwareImage, RefusesWhatCannotBeLaidOut) {
  auto refused = [](auto change) {
    FirmwareSpec spec;
    change(spec);
    EXPECT_THROW(BuildFirmwareImage(spec), std::invalid_argument);
  };
  refused([](FirmwareSpec& s) { s.rom_ids[0].offset = 0xFFE004; });  // not 8-byte aligned
  refused([](FirmwareSpec& s) { s.rom_ids[0].offset = 0xFFFFF8; });  // past the end
  refused([](FirmwareSpec& s) { s.rom_ids[0].model = std::string(60, 'M'); });
  refused([](FirmwareSpec& s) { s.bsa_data = std::vector<uint8_t>(0x40000); });
  refused([](FirmwareSpec& s) { s.records = {{kSicfTag, std::vector<uint8_t>(0x4000)}}; });
  refused([](FirmwareSpec& s) { s.me_manifest_offset = 0x4FFFF8; });
}

}  // namespace
}  // namespace firmware
