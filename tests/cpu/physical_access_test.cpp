// Physical memory, PCI configuration and graphics detection on boards with plain memory
// where the window and the chipset registers are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_setup.h"
#include "items/cpu/igd_detect.h"
#include "items/hardware/access_status.h"
#include "items/hardware/pci_config.h"
#include "items/hardware/physical_access.h"
#include "platform/vboard/profile.h"
#include "platform/vboard/profile_source.h"

namespace {

using nlohmann::json;

// Checks the physical-memory helpers and the two things built on them, PCI configuration
// addressing and graphics detection, by calling them directly on virtual boards. An access maps
// the 4096-byte page around its address, touches it and unmaps it, so the mapping trace shows
// which page was used or that none was. Configuration reads go through the same mapping, which is
// why a mapping fault is enough to make a register unreadable. The helpers take no board argument:
// they act on the board opened last.
json Region(const char* name, const char* base, const char* size) {
  return {{"name", name}, {"base", base}, {"size", size}, {"kind", "device"}};
}

// The default board with one extra page pair of device memory at 0xFED00000.
vboard::Board& BoardWithMmio() {
  // The default regions are kept and one is appended, so the rest of the board still has its
  // memory.
  json regions = vboard::DefaultProfile()["memory"]["regions"];
  regions.push_back(Region("mmio", "0xFED00000", "0x2000"));
  return testsupport::OpenFreshBoard({{"memory", {{"regions", regions}}}});
}

// Gives one "page+length" string per mapping in call order, such as 0xFED00000+4096 for an access
// to 0xFED00010.
std::vector<std::string> MappedPages(vboard::Board& b) {
  std::vector<std::string> out;
  for (const vboard::TraceEvent& e : b.trace().of("MapPhysToLin"))
    out.push_back(e.args["address"].get<std::string>() + "+" + e.args["length"].dump());
  return out;
}

TEST(PhysicalAccess, EachWidthIsOneAccessOnItsOwnMappedPage) {
  vboard::Board& b = BoardWithMmio();
  EXPECT_EQ(MmioWrite32(0xFED00010, 0x11223344), kAccessSuccess);
  EXPECT_EQ(MmioWrite16(0xFED01FFE, 0xBEEF), kAccessSuccess);
  // Offset 0x13 is the top byte of the little-endian dword at 0x10, so 0x11223344 becomes
  // 0xAA223344, and the byte at 0x11 reads 0x33.
  EXPECT_EQ(MmioWrite8(0xFED00013, 0xAA), kAccessSuccess);
  uint32_t dword = 0;
  uint16_t word = 0;
  uint8_t byte = 0;
  EXPECT_EQ(MmioRead32(0xFED00010, &dword), kAccessSuccess);
  EXPECT_EQ(MmioRead16(0xFED01FFE, &word), kAccessSuccess);
  EXPECT_EQ(MmioRead8(0xFED00011, &byte), kAccessSuccess);
  EXPECT_EQ(dword, 0xAA223344u);
  EXPECT_EQ(word, 0xBEEF);
  EXPECT_EQ(byte, 0x33);
  // Six accesses make six mappings: a page is mapped anew even when the previous access used the
  // same one.
  EXPECT_EQ(MappedPages(b), (std::vector<std::string>{"0xFED00000+4096", "0xFED01000+4096", "0xFED00000+4096",
                                                      "0xFED00000+4096", "0xFED01000+4096", "0xFED00000+4096"}));
  EXPECT_TRUE(b.memory().open_mappings().empty());
  EXPECT_EQ(b.memory().unmap_errors(), 0u);
}

TEST(PhysicalAccess, AFailedMappingLeavesTheOutValueAlone) {
  BoardWithMmio();
  uint32_t dword = 0x5A5A5A5A;
  // 0xFEE00000 lies outside the added region, which ends at 0xFED01FFF.
  EXPECT_EQ(MmioRead32(0xFEE00000, &dword), kAccessInvalidParameter);
  EXPECT_EQ(dword, 0x5A5A5A5Au);
  EXPECT_EQ(MmioWrite8(0xFEE00000, 1), kAccessInvalidParameter);
}

// A word at page offset 0xFFF or a dword at 0xFFD..0xFFF would reach into the next page,
// which is not mapped: refused before anything is mapped, even where the next page exists.
TEST(PhysicalAccess, AnAccessPastItsPageIsRefusedUntouched) {
  vboard::Board& b = BoardWithMmio();
  // 0xFFC is the last offset where a dword fits, as 0xFFC + 4 = 0x1000. Its contents are read
  // again at the end to show that the refused writes changed nothing.
  ASSERT_EQ(MmioWrite32(0xFED00FFC, 0x44332211), kAccessSuccess);
  // Forgets the mapping made by the write above, so that the trace must be empty after the
  // refusals.
  b.trace().clear();
  uint16_t word = 0x1234;
  uint32_t dword = 0x12345678;
  EXPECT_EQ(MmioRead16(0xFED00FFF, &word), kAccessInvalidParameter);
  for (uint32_t address : {0xFED00FFDu, 0xFED00FFEu, 0xFED00FFFu}) {
    EXPECT_EQ(MmioRead32(address, &dword), kAccessInvalidParameter) << std::hex << address;
    EXPECT_EQ(MmioWrite32(address, 0), kAccessInvalidParameter) << std::hex << address;
  }
  EXPECT_EQ(MmioWrite16(0xFED00FFF, 0), kAccessInvalidParameter);
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(dword, 0x12345678u);
  EXPECT_TRUE(MappedPages(b).empty());
  EXPECT_EQ(MmioRead32(0xFED00FFC, &dword), kAccessSuccess);
  EXPECT_EQ(dword, 0x44332211u);
}

// Bus is shifted by 20, device by 15 and function by 12. Device 31, function 4, register 0x20
// gives 0xF8000 + 0x4000 + 0x20, so 0xC00FC020. Bus 0x1FF is cut to 0xFF and stays inside the
// window.
TEST(PciConfig, AddressesTheWindowAtC0000000) {
  struct Case {
    uint32_t bus, device, function, reg, address;
  } const cases[] = {
      {0, 0, 0, 0x50, 0xC0000050}, {0, 2, 0, 0, 0xC0010000}, {0, 31, 4, 0x20, 0xC00FC020},
      {1, 0, 0, 0, 0xC0100000},    {0x1FF, 0, 0, 0, 0xCFF00000},  // low byte of the bus only
  };
  for (const Case& c : cases)
    EXPECT_EQ(PciConfigAddress(c.bus, c.device, c.function, c.reg), c.address) << std::hex << c.address;
}

// The register values are text because they serve twice: as the board's settings and, without
// their 0x, as the expected log lines.
struct IgdCase {
  const char* name;
  const char* ggc;  // host bridge register 0x50
  const char* deven;  // register 0x54
  uint8_t present;
};

class DetectIgdCase : public ::testing::TestWithParam<IgdCase> {};

vboard::Board& BoardWithBridge(const IgdCase& c) {
  return testsupport::OpenFreshBoard({{"host_bridge", {{"ggc", c.ggc}, {"deven", c.deven}}}});
}

TEST_P(DetectIgdCase, NeedsRegister50Bit1ClearAndRegister54Bit4Set) {
  vboard::Board& b = BoardWithBridge(GetParam());
  // Neither 0 nor 1, so a detection that wrote no result would fail.
  uint8_t present = 0xEE;
  DetectIgd(&present);
  EXPECT_EQ(present, GetParam().present);
  // Both registers are read and logged even when the first already rules graphics out, as in the
  // disabled_by_50 case.
  EXPECT_EQ(b.debug_lines(), (std::vector<std::string>{"Reg50 = 0x" + std::string(GetParam().ggc + 2) + ".",
                                                       "Reg54 = 0x" + std::string(GetParam().deven + 2) + "."}));
}

INSTANTIATE_TEST_SUITE_P(
    Registers, DetectIgdCase,
    ::testing::Values(IgdCase{"enabled", "0x0", "0x10", 1},
                      IgdCase{"enabled_other_bits", "0xFFFFFFFD", "0x10", 1},
                      IgdCase{"disabled_by_50", "0x2", "0xFFFFFFFF", 0},
                      IgdCase{"not_enabled_in_54", "0x0", "0xFFFFFFEF", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed read counts as 0. In register 0x50 that would pass, since bit 1 is clear, but register
// 0x54 then lacks bit 4, so the result is absent. Starting from 1 proves the function overwrites
// it.
TEST(DetectIgd, AConfigurationReadThatFailsCountsAsAbsent) {
  vboard::Board& b = testsupport::OpenFreshBoard(
      {{"faults", {{{"op", "MapPhysToLin"}, {"address", "0xC0000000"}}}}});  // the host bridge's page
  uint8_t present = 1;
  DetectIgd(&present);
  EXPECT_EQ(present, 0);
  EXPECT_EQ(b.debug_lines(), (std::vector<std::string>{"Reg50 = 0x0.", "Reg54 = 0x0."}));
}

// The vendor word is returned as read, with no check for Intel; a missing device answers 0xFFFF,
// so callers have to compare the value themselves.
TEST(ReadIgdVendorId, ReadsDevice2AndLogsIt) {
  struct Case {
    nlohmann::json graphics;
    uint16_t vendor;
    const char* line;
  } const cases[] = {
      {json::object(), kIntelVendorId, "IGD Present = 0x8086."},
      {{{"vendor", "0x1002"}}, 0x1002, "IGD Present = 0x1002."},
      {{{"present", false}}, 0xFFFF, "IGD Present = 0xFFFF."},  // nothing there: all ones
  };
  for (const Case& c : cases) {
    vboard::Board& b = testsupport::OpenFreshBoard({{"graphics", c.graphics}});
    uint16_t vendor = 0;
    ReadIgdVendorId(&vendor);
    EXPECT_EQ(vendor, c.vendor);
    EXPECT_EQ(b.debug_lines(), (std::vector<std::string>{c.line}));
  }
}

}  // namespace
