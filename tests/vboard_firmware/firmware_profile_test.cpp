// The profile's "firmware" object as a firmware description, and the key it names when a
// description is refused.
#include <gtest/gtest.h>

#include "firmware/flash_layout.h"
#include "platform/vboard/devices/firmware_profile.h"
#include "platform/vboard/profile.h"

namespace vboard {
namespace {

using namespace firmware;

TEST(FirmwareProfile, NamesTheBadKey) {
  nlohmann::json good = {{"rom_id", {{"model", "OTHER"}, {"byte11", 2}}},
                         {"me_version", "15.0.41.2158"},
                         {"bsa", "01 02 03"},
                         {"records", {{{"tag", "SICF"}, {"data", "AA BB"}}, {{"tag", "0x12345678"}}}},
                         {"unsigned_regions", {"NVRAM"}},
                         {"revisions", {{"FV_BB", 3}}}};
  FirmwareSpec spec = FirmwareSpecFromJson(ProfileNode(good, "/f"));
  EXPECT_EQ(spec.rom_ids[0].model, "OTHER");
  EXPECT_EQ(spec.rom_ids[0].byte11, 2);
  EXPECT_EQ(*spec.me_version, (MeVersion{15, 0, 41, 2158}));
  EXPECT_EQ(*spec.bsa_data, (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_EQ(spec.records.size(), 2u);
  EXPECT_EQ(spec.records[0].tag, kSicfTag);
  EXPECT_EQ(spec.records[1].tag, 0x12345678u);
  EXPECT_EQ(spec.revisions.at("FV_BB"), 3u);
  EXPECT_TRUE(FirmwareSpecFromJson(ProfileNode(nlohmann::json{{"rom_id", false}}, "/f")).rom_ids.empty());

  struct Bad {
    nlohmann::json json;
    std::string pointer;
  };
  for (const Bad& bad : {Bad{{{"colour", 1}}, "/f/colour"},
                         Bad{{{"me_version", "16.1"}}, "/f/me_version"},
                         Bad{{{"unsigned_regions", {"FV_NOPE"}}}, "/f/unsigned_regions/0"},
                         Bad{{{"revisions", {{"FV_NOPE", 1}}}}, "/f/revisions/FV_NOPE"},
                         Bad{{{"rom_id", {{"byte11", 256}}}}, "/f/rom_id/byte11"}}) {
    try {
      FirmwareSpecFromJson(ProfileNode(bad.json, "/f"));
      ADD_FAILURE() << bad.json.dump();
    } catch (const SettingError& e) {
      EXPECT_EQ(e.pointer, bad.pointer) << e.what();
    }
  }
}

}  // namespace
}  // namespace vboard
