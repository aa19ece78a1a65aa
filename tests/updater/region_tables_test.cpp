// The update library's flash layout and the board's firmware layout are written apart on
// purpose (a misreading must not hide in shared code); here they must agree, region by
// region, and on the fixed places inside the flash.
#include <gtest/gtest.h>

#include <string_view>

#include "firmware/flash_layout.h"
#include "updater/region_table.h"

namespace {

namespace board = firmware;

TEST(RegionTables, TheLibraryAndTheBoardAgree) {
  ASSERT_EQ(kRegionCount, board::kRegions.size());
  for (uint32_t i = 0; i < kRegionCount; ++i) {
    const FlashRegion& library = kRegionTable[i];
    const board::FlashRegion& firmware = board::kRegions[i];
    EXPECT_EQ(std::string_view(library.name), firmware.name) << i;
    EXPECT_EQ(library.offset, firmware.offset) << firmware.name;
    EXPECT_EQ(library.size, firmware.size) << firmware.name;
  }
  EXPECT_EQ(kFlashSize, board::kFlashSize);
  EXPECT_EQ(kRecordStoreOffset, board::kRecordStoreOffset);
  EXPECT_EQ(kRecordStoreSize, board::kRecordStoreSize);
}

}  // namespace
