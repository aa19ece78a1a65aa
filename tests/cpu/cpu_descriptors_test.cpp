// Every registered item of group 0x03 on the built-in board: name, flags and range after
// the constructors, against the values the item tables and the constructors give.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "plugin_harness.h"

namespace {

// Compares the descriptors the plug-in registers for one item group with a fixed table, in both
// directions. A first pass over the registration indexes collects the ids whose top byte is 0x03;
// a second pass over the table fetches each descriptor by id and compares it field by field. The
// two id sets must then match, so adding or removing an item of the group means changing the table
// too. The expected ranges hold for the default board alone, since constructors derive some of
// them from its processor.
struct Descriptor {
  uint32_t id;
  const char* name;
  uint32_t flags, default_value, minimum, step, count;
};

// Built-in board: 8 + 8 cores, maximum non-turbo ratio 36, lowest E-core ratio 8,
// overclocking ratio limits 80 (cores) and 60 (ring), unlimited bins, Intel graphics with
// capability ratio 22, AVX word 0, both regulator rails in offset mode.
constexpr Descriptor kGroup3[] = {
    {0x030600A0, nullptr, 0x40000000, 0, 0, 0, 0},
    {0x03010011, "BCLK Frequency", 0x40000000, 6000, 0xFF009C40, 10, 49801},
    {0x03010060, "CPU Graphics Frequency", 0x48000000, 21, 0x02000001, 1, 60},
    {0x030600F0, "Physical performance core select", 0x40000000, 0, 0, 0, 8},
    {0x030600F5, "Physical efficient core select", 0x40000000, 0, 0, 0, 8},
    {0x030600F9, "Default Performance Core Ratio", 0x20000000, 0, 8, 1, 76},
    {0x03060013, "Performance Core Ratio", 0x40000000, 0, 36, 1, 80 - 36 + 1},
    {0x03060015, "Efficient Core Ratio", 0x40000000, 0, 8, 1, 80 - 8 + 1},
    {0x030600FD, "CPU Cache Ratio", 0, 0, 8, 1, 60 - 8 + 1},
    {0x03060F0A, "AVX Offset", 0x08000000, 0, 0, 1, 31},
    {0x030D0012, "Global Core SVID Voltage", 0x08000000, 0, 0, 0, 0},
    {0x030D0022, "CPU System Agent Voltage", 0x08000000, 0, 0, 0, 0},
    {0x030D0026, "CPU L2 Voltage", 0x08000000, 0, 0, 0, 0},
    {0x030D0028, "Cache SVID Voltage", 0x08000000, 0, 0, 0, 0},
    {0x03020027, "Actual VRM Core Voltage", 0x08000000, 127, 0x00FFFD85, 5, 255},
    {0x0302001B, "DRAM Voltage", 0x08000000, 40, 0xFE0186A0, 500, 161},
    {0x03020034, "CPU Input Voltage", 0x08000000, 30, 0xFE0249F0, 1000, 61},
    {0x03020035, "CPU 1.8V Small Rail", 0x08000000, 0, 0xFE02BF20, 10000, 2},
    {0x03020036, "PLL Termination Voltage", 0x08000000, 25, 0xFE013880, 1000, 101},
    {0x03020037, "PCH Core Voltage", 0x08000000, 0, 0xFE014050, 10000, 2},
    {0x03020038, "PCH 1.05V Primary Voltage", 0x08000000, 0, 0xFE019A28, 10000, 2},
    {0x03020039, "PCH 1.8V Primary Voltage", 0x08000000, 0, 0xFE02BF20, 10000, 2},
    {0x03020061, "CPU Graphics Voltage", 0x08000000, 127, 0x00FFFD85, 5, 255},
};

TEST(CpuGroup, EveryRegisteredDescriptorAsSpecified) {
  testsupport::PluginHarness plugin;
  std::set<uint32_t> registered;
  for (uint32_t i = 0; i < plugin.count(); ++i) {
    const uint32_t id = plugin.describe_at(i).id;
    // The group is the id's top byte: 0x03060013 >> 24 is 3. Items of other groups are passed over
    // and cannot fail this test.
    if (id >> 24 == 0x03) registered.insert(id);
  }
  std::set<uint32_t> expected;
  for (const Descriptor& d : kGroup3) {
    expected.insert(d.id);
    const ITEM_INFO info = plugin.describe(d.id);
    const std::string where = testsupport::HexId(d.id);
    // Building a std::string from a null pointer is undefined, and the table's first row has no
    // name, so null becomes "(none)" on both sides.
    EXPECT_EQ(info.name == nullptr ? std::string("(none)") : std::string(info.name),
              d.name == nullptr ? std::string("(none)") : std::string(d.name))
        << where;
    EXPECT_EQ(info.flags, d.flags) << where;
    EXPECT_EQ(info.default_value, d.default_value) << where;
    EXPECT_EQ(info.minimum, d.minimum) << where;
    EXPECT_EQ(info.step, d.step) << where;
    // Counts include both ends: core ratios 36 to 80 give 80 - 36 + 1 = 45.
    EXPECT_EQ(info.count, d.count) << where;
    // The last three fields have no table column because they are null or zero for the whole
    // group.
    EXPECT_EQ(info.option_texts, nullptr) << where;
    EXPECT_EQ(info.low_limit, 0u) << where;
    EXPECT_EQ(info.high_limit, 0u) << where;
  }
  // An id found only in the table is an item that was not registered; one found only in the
  // registrations is an item the table does not know.
  EXPECT_EQ(registered, expected) << "no item of the group missing, none internal registered";
}

}  // namespace
