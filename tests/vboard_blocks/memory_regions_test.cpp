// Device regions: accesses of every width reach the device as they happen, a background
// region answers where nothing else is, and a mapping of device memory is a view that reads
// at map and forwards only what the caller changed at unmap, with exact accounting.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/hwax/hwax.h"
#include "platform/hwax/hwax_control.h"
#include "platform/vboard/board.h"
#include "platform/vboard/current_board.h"

namespace {

// Eight byte registers that log every access.
struct LoggingDevice : vboard::MemoryHandler {
  // One logged access. The defaulted equality lets a test compare the whole log, order included,
  // with an expected vector.
  struct Access {
    bool write;
    uint64_t offset;
    uint64_t value;
    uint32_t size;
    bool operator==(const Access&) const = default;
  };
  // Register i starts as 0x10 + i, so a value read back tells which offset it came from.
  uint8_t regs[8] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
  std::vector<Access> log;

  // Builds the value little-endian: the byte at offset + i lands in bits 8 * i, so offset 2 with
  // size 2 gives 0x12 | 0x13 << 8 = 0x1312. offset + size must stay within the 8 registers, which
  // holds because the region is added with size 8 and accesses leaving it are refused.
  uint64_t read(uint64_t offset, uint32_t size) override {
    uint64_t v = 0;
    for (uint32_t i = 0; i < size; ++i) v |= uint64_t{regs[offset + i]} << (8 * i);
    log.push_back({false, offset, v, size});
    return v;
  }
  void write(uint64_t offset, uint64_t value, uint32_t size) override {
    for (uint32_t i = 0; i < size; ++i) regs[offset + i] = uint8_t(value >> (8 * i));
    log.push_back({true, offset, value, size});
  }
};

struct AllOnes : vboard::MemoryHandler {
  // Size 8 is handled apart because shifting a 64-bit value by 64 is undefined. Smaller sizes give
  // a mask of that width, such as 0xFFFF for 2.
  uint64_t read(uint64_t, uint32_t size) override { return size == 8 ? ~0ull : (1ull << (8 * size)) - 1; }
  void write(uint64_t, uint64_t, uint32_t) override {}
};

using Access = LoggingDevice::Access;

class DeviceRegion : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = &vboard::OpenProfileText(R"({"version": 1, "memory": {"regions": [
        {"name": "ram", "base": "0x10000", "size": "0x1000"}]}})");
    // The RAM (0x10000 to 0x10FFF) and these 8 registers both lie inside the background range
    // added next, so the tests can see which one answers where they overlap.
    board_->memory().add_device_region("regs", 0x20000, 8, device_);
    board_->memory().add_background_region("floating", 0x10000, 0x100000, ones_);
  }
  vboard::Board* board_ = nullptr;
  LoggingDevice device_;
  AllOnes ones_;
};

TEST_F(DeviceRegion, AccessesOfEveryWidthGoToTheDeviceAsTheyHappen) {
  vboard::PhysicalMemory& m = board_->memory();
  EXPECT_EQ(m.read_value(0x20000, 8), 0x1716151413121110u);
  EXPECT_EQ(m.read_value(0x20002, 2), 0x1312u);
  EXPECT_TRUE(m.write_value(0x20004, 0xAABBCCDD, 4));
  EXPECT_TRUE(m.write_value(0x20001, 0xEE, 1));
  EXPECT_EQ(device_.log, (std::vector<Access>{{false, 0, 0x1716151413121110u, 8},
                                              {false, 2, 0x1312, 2},
                                              {true, 4, 0xAABBCCDD, 4},
                                              {true, 1, 0xEE, 1}}));
  // Offset 6 plus 4 bytes ends at 10, past the 8 registers. The access is refused whole, not
  // completed from the background that lies beyond.
  EXPECT_FALSE(m.read_value(0x20006, 4)) << "an access may not leave the region";
  EXPECT_FALSE(m.read_value(0x20000, 3)) << "widths are 1, 2, 4 and 8";
  EXPECT_EQ(m.pointer(0x20000, 1), nullptr) << "device registers have no bytes to point at";

  // A board-side copy goes as naturally aligned accesses.
  device_.log.clear();
  uint8_t out[7];
  ASSERT_TRUE(m.read(0x20001, out, 7));
  // Seven bytes from offset 1 split at natural alignment: one byte at 1, a word at 2, a dword at
  // 4. The values include the two writes made above.
  EXPECT_EQ(device_.log, (std::vector<Access>{{false, 1, 0xEE, 1}, {false, 2, 0x1312, 2}, {false, 4, 0xAABBCCDD, 4}}));
}

TEST_F(DeviceRegion, TheBackgroundAnswersOnlyWhereNothingElseIs) {
  vboard::PhysicalMemory& m = board_->memory();
  EXPECT_EQ(m.read_value(0x30000, 4), 0xFFFFFFFFu);
  EXPECT_EQ(m.read_value(0x10000, 4), 0u) << "the RAM region lies over the background";
  // The access covers 0x10FFE to 0x11001, while the RAM ends at 0x10FFF.
  EXPECT_FALSE(m.read_value(0x10FFE, 4)) << "half RAM, half background: no single owner";
  EXPECT_EQ(m.covering(0x30000, 4), nullptr) << "nothing is placed there";
  EXPECT_THROW(m.add_background_region("again", 0x80000, 0x1000, ones_), std::logic_error);
}

TEST_F(DeviceRegion, AMappedViewReadsAtMapAndForwardsOnlyChangedBytesAtUnmap) {
  HWAX_HANDLE h = nullptr;
  auto* view = static_cast<uint8_t*>(MapPhysToLin(0x20000, 8, &h));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[3], 0x13);
  EXPECT_EQ(device_.log.size(), 2u) << "two aligned dword reads fill the view";
  EXPECT_EQ(HwaxOpenMappings(), 1u);
  // Drops the reads that filled the view, so that what follows in the log comes from the unmap
  // alone.
  device_.log.clear();
  view[1] = 0xA1;  // one byte
  view[4] = 0xB4;  // an aligned dword
  view[5] = 0xB5;
  view[6] = 0xB6;
  view[7] = 0xB7;
  EXPECT_TRUE(device_.log.empty()) << "nothing reaches the device before unmap";
  ASSERT_EQ(UnmapPhysicalMemory(h, view), 1);
  // In the first dword just byte 1 changed, so it goes out as a one-byte write and its neighbours
  // are not rewritten. All four bytes of the second changed, so they go as one dword, 0xB7B6B5B4
  // with view[4] lowest.
  EXPECT_EQ(device_.log, (std::vector<Access>{{true, 1, 0xA1, 1}, {true, 4, 0xB7B6B5B4, 4}}));
  EXPECT_EQ(HwaxOpenMappings(), 0u);
  EXPECT_EQ(UnmapPhysicalMemory(h, view), 0) << "a double unmap is still an error";
  EXPECT_EQ(HwaxUnmapErrors(), 1u);

  // The background maps too: an absent device reads all ones through a view.
  auto* floating = static_cast<uint8_t*>(MapPhysToLin(0x40000, 16, &h));
  ASSERT_NE(floating, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(floating, floating + 16), std::vector<uint8_t>(16, 0xFF));
  EXPECT_EQ(UnmapPhysicalMemory(h, floating), 1);
}

}  // namespace
