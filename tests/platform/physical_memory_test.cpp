// Physical memory through HWAX: covering regions, mapping accounting, unmap errors and the
// allocation pool.
#include <gtest/gtest.h>

#include <cstring>

#include "fresh_board.h"
#include "platform/hwax/hwax.h"
#include "platform/hwax/hwax_control.h"

using platform_test::FreshBoard;

namespace {

// Tests physical memory as seen through mapping and allocation calls, and the bookkeeping behind
// them. This patch gives most tests the same layout: two regions that touch at 0x2000, and a pool
// of four 0x1000 pages at 0x100000. A test maps or allocates through HWAX, then compares the
// result with the board's memory object and its counters of open mappings and errors. Handles tie
// the steps together: an unmap needs the handle and pointer of one mapping, a free the handle of
// one block.
const nlohmann::json kTwoRegions = {
    {"memory",
     {{"regions",
       {{{"name", "low"}, {"base", "0x1000"}, {"size", "0x1000"}},
        {{"name", "next"}, {"base", "0x2000"}, {"size", "0x1000"}, {"kind", "device"}, {"fill", "0xFF"},
         {"data", {{{"offset", "0x10"}, {"hex", "52 53 44 20"}}}}}}},
      {"alloc_pool", {{"base", "0x100000"}, {"size", "0x4000"}}}}}};

TEST(PhysicalMemory, MapsOnlyRangesOneRegionCoversWhole) {
  FreshBoard(kTwoRegions);
  struct Case {
    uint64_t address;
    uint32_t length;
    bool mapped;
  } cases[] = {
      {0x1000, 0x1000, true},   // exactly one region
      {0x1FFF, 1, true},        // last byte
      {0x1FFF, 2, false},       // straddles two adjacent regions
      {0x0FFF, 2, false},       // starts below the first region
      {0x3000, 1, false},       // above every region
      {0x1000, 0, false},       // empty range
  };
  for (const Case& c : cases) {
    HWAX_HANDLE h = nullptr;
    void* p = MapPhysToLin(static_cast<HWAX_PHYS>(c.address), c.length, &h);
    EXPECT_EQ(p != nullptr, c.mapped) << std::hex << c.address << "+" << c.length;
    if (p) { EXPECT_EQ(UnmapPhysicalMemory(h, p), 1); }
  }
  EXPECT_EQ(HwaxOpenMappings(), 0u);
  EXPECT_EQ(HwaxUnmapErrors(), 0u);
}

TEST(PhysicalMemory, MappingShowsProfileBytesAndWritesReachTheBoard) {
  vboard::Board& board = FreshBoard(kTwoRegions);
  HWAX_HANDLE h = nullptr;
  // Starts one byte before the data at offset 0x10 of the region, so the six bytes show fill, the
  // four data bytes and fill again.
  auto* p = static_cast<uint8_t*>(MapPhysToLin(0x200F, 6, &h));
  ASSERT_NE(p, nullptr);
  const uint8_t expected[] = {0xFF, 'R', 'S', 'D', ' ', 0xFF};
  EXPECT_EQ(std::memcmp(p, expected, sizeof expected), 0);
  p[0] = 0x42;
  UnmapPhysicalMemory(h, p);
  // Read from the board after the unmap, so the byte must have reached its memory and not just the
  // mapped view.
  uint8_t back = 0;
  ASSERT_TRUE(board.memory().read(0x200F, &back, 1));
  EXPECT_EQ(back, 0x42);
}

TEST(PhysicalMemory, EveryMappingIsAccountedAndBadUnmapsAreErrors) {
  vboard::Board& board = FreshBoard(kTwoRegions);
  HWAX_HANDLE a = nullptr, b = nullptr;
  void* pa = MapPhysToLin(0x1000, 16, &a);
  void* pb = MapPhysToLin(0x1000, 16, &b);
  ASSERT_TRUE(pa && pb);
  // Mapping the same range twice gives two handles, each to be unmapped on its own.
  EXPECT_NE(a, b);
  EXPECT_EQ(HwaxOpenMappings(), 2u);
  // Refers to an entry in the table of open mappings, so it is checked before the unmaps below
  // remove entries. Both entries hold the same range, so either will do.
  const vboard::Mapping& open = board.memory().open_mappings().begin()->second;
  EXPECT_EQ(open.address, 0x1000u);
  EXPECT_EQ(open.length, 16u);

  // A refused unmap leaves the mapping open, which is why the correct call after it succeeds.
  EXPECT_EQ(UnmapPhysicalMemory(a, static_cast<char*>(pa) + 1), 0);  // not the mapping's pointer
  EXPECT_EQ(UnmapPhysicalMemory(a, pa), 1);
  EXPECT_EQ(UnmapPhysicalMemory(a, pa), 0);  // double unmap
  EXPECT_EQ(UnmapPhysicalMemory(reinterpret_cast<HWAX_HANDLE>(uintptr_t{0x77777}), pa), 0);  // never issued
  EXPECT_EQ(HwaxOpenMappings(), 1u);
  EXPECT_EQ(HwaxUnmapErrors(), 3u);
  ASSERT_EQ(board.memory().unmap_error_log().size(), 3u);
  // Entries follow the order of the errors: wrong pointer at 0, double unmap at 1, unknown handle
  // at 2.
  EXPECT_NE(board.memory().unmap_error_log()[1].find("no longer mapped"), std::string::npos);
  EXPECT_NE(board.memory().unmap_error_log()[2].find("unknown handle"), std::string::npos);
  EXPECT_EQ(UnmapPhysicalMemory(b, pb), 1);
  EXPECT_EQ(HwaxOpenMappings(), 0u);
}

TEST(PhysicalMemory, AllocationsAreContiguousDisjointAndZeroFilled) {
  vboard::Board& board = FreshBoard(kTwoRegions);
  HWAX_HANDLE h1 = nullptr, h2 = nullptr, h3 = nullptr;
  HWAX_PHYS a1 = AllocatePhysMemory(0x1800, &h1);  // two pages
  HWAX_PHYS a2 = AllocatePhysMemory(0x1000, &h2);
  ASSERT_EQ(a1, 0x100000u);
  // Sizes round up to whole pages: 0x1800 takes 0x2000, so the next block starts at 0x102000.
  ASSERT_EQ(a2, 0x102000u);
  EXPECT_EQ(board.memory().live_allocations(), 2u);

  HWAX_HANDLE m = nullptr;
  auto* p = static_cast<uint8_t*>(MapPhysToLin(a1, 0x1800, &m));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xAB, 0x1800);
  UnmapPhysicalMemory(m, p);
  // The first block is two pages long, so byte 0x2001 would be the first one of the second block.
  EXPECT_EQ(MapPhysToLin(a1, 0x2001, &m), nullptr);  // runs into the next block

  // Of four pages two and one are taken, which leaves one where two are asked for.
  EXPECT_EQ(AllocatePhysMemory(0x2000, &h3), 0u);  // one page left
  EXPECT_EQ(FreePhysMemory(h1), 1);
  EXPECT_EQ(FreePhysMemory(h1), 0);  // double free
  EXPECT_EQ(board.memory().free_errors(), 1u);
  EXPECT_EQ(MapPhysToLin(a1, 1, &m), nullptr);  // freed memory is gone

  // The hole is reused, and zero-filled again.
  HWAX_PHYS a3 = AllocatePhysMemory(0x2000, &h3);
  ASSERT_EQ(a3, a1);
  p = static_cast<uint8_t*>(MapPhysToLin(a3, 0x2000, &m));
  ASSERT_NE(p, nullptr);
  // The block was filled with 0xAB before it was freed, so zeros here show that it is cleared on
  // reuse.
  for (int i = 0; i < 0x2000; ++i) ASSERT_EQ(p[i], 0) << i;
  UnmapPhysicalMemory(m, p);
  // An empty allocation fails with address 0, like a full pool.
  EXPECT_EQ(AllocatePhysMemory(0, &h1), 0u);
}

// The free succeeds yet counts as an error, and the bytes must stay backed until the mapping ends.
TEST(PhysicalMemory, FreeingAMappedBlockKeepsTheMappingValidAndIsLogged) {
  vboard::Board& board = FreshBoard(kTwoRegions);
  HWAX_HANDLE block = nullptr, m = nullptr;
  HWAX_PHYS address = AllocatePhysMemory(64, &block);
  auto* p = static_cast<uint8_t*>(MapPhysToLin(address, 64, &m));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(FreePhysMemory(block), 1);
  EXPECT_EQ(board.memory().free_errors(), 1u);
  p[63] = 1;  // still backed (ASan would object otherwise)
  EXPECT_EQ(UnmapPhysicalMemory(m, p), 1);
}

// Checked in both directions, region against pool and pool against region. 0x1800 to 0x2800 runs
// into region a, and 0x1F000 to 0x21000 runs into the pool's last page. A name may not be used
// twice either, even for a free range.
TEST(PhysicalMemory, RegionsMayNotOverlapEachOtherOrThePool) {
  vboard::PhysicalMemory memory;
  memory.add_region("a", 0x1000, 0x1000);
  EXPECT_THROW(memory.add_region("b", 0x1800, 0x1000), std::logic_error);
  EXPECT_THROW(memory.add_region("a", 0x8000, 0x1000), std::logic_error);
  memory.set_alloc_pool(0x10000, 0x10000);
  EXPECT_THROW(memory.add_region("c", 0x1F000, 0x2000), std::logic_error);
  EXPECT_THROW(memory.set_alloc_pool(0x1000, 0x10), std::logic_error);
}

}  // namespace
