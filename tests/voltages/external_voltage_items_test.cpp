// The external voltages of group 0x03 through the host's callbacks: the regulator
// controller's rails in both modes, the rail-offset device, the four pad-switched rails, and
// what reached the devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "plugin_harness.h"
#include "platform/vboard/devices/acpi_tables.h"
#include "platform/vboard/devices/pch_gpio.h"
#include "platform/vboard/devices/rail_offsets.h"
#include "platform/vboard/devices/variable_store.h"
#include "platform/vboard/devices/voltage_regulator.h"
#include "platform/vboard/profile.h"

namespace {

using nlohmann::json;
using testsupport::PluginHarness;
using vboard::VoltageRegulator;

// Item ids as the host passes them. The first two sit on the voltage regulator at SMBus address
// 0x21, the other three on the rail-offset device at 0x10.
constexpr uint32_t kVrmCore = 0x03020027, kVrmGraphics = 0x03020061;
constexpr uint32_t kDram = 0x0302001B, kCpuInput = 0x03020034, kPll = 0x03020036;

// Builds the profile override for the regulator. A caller that names only the core rail passes an
// empty object for graphics, so no graphics setting is overridden.
json Regulator(const json& core, const json& graphics = json::object()) {
  return {{"voltage_regulator", {{"core", core}, {"graphics", graphics}}}};
}

// Returns the text of each SMBus controller event in trace order, reads included. Tests clear the
// trace just before the call they check, otherwise earlier traffic would be in the list.
std::vector<std::string> Decoded(vboard::Board& b) {
  std::vector<std::string> out;
  for (const vboard::TraceEvent& e : b.trace().of("smbus_controller")) out.push_back(e.args["text"]);
  return out;
}

// Keeps only the texts that begin with "SMBus write"; rfind with position 0 is a prefix test. A
// set that has to read a register before changing some of its bits can then be checked by its
// writes alone.
std::vector<std::string> Writes(vboard::Board& b) {
  std::vector<std::string> out;
  for (const std::string& t : Decoded(b))
    if (t.rfind("SMBus write", 0) == 0) out.push_back(t);
  return out;
}

// Reads a 16-bit little-endian field of the settings variable, low byte first: bytes 0x2E 0x00
// give 46. The variable must exist in the store, and at() throws if the offset runs past its data.
uint32_t FieldWord(vboard::Board& b, uint32_t offset) {
  const auto variable =
      b.find<vboard::VariableStoreApi>()->get("VARSTORE_OCMR_SETTINGS_NAME", vboard::parse_guid("A3A3B874-7636-4182-BA1E-F52C584494E3"));
  const auto& data = variable->data;
  return data.at(offset) | data.at(offset + 1) << 8;
}

// In offset mode a value v stands for (v - 127) * 5 mV, and the register holds v - 127 as a signed
// byte. So 117 is -10, stored as 0xF6, which is -50 mV; 254 is 0x7F or +635 mV, and 0 is 0x81 or
// -635 mV.
TEST(VrmVoltage, OffsetModeReadsAndWritesTheOffsetRegister) {
  PluginHarness plugin(Regulator({{"mode", "offset"}, {"offset", "0xF6"}}));
  const ITEM_INFO info = plugin.describe(kVrmCore);
  // The low 16 bits, 0xFD85, are -635 as a signed word: 127 steps of 5 mV below zero.
  EXPECT_EQ(info.minimum, 0x00FFFD85u);
  EXPECT_EQ(info.step, 5u);
  EXPECT_EQ(info.count, 255u);
  EXPECT_EQ(info.default_value, 127u);
  const ITEM_STATUS got = plugin.get(kVrmCore);
  EXPECT_EQ(got.status, ITEM_STATUS_OK);
  EXPECT_EQ(got.value, 117u);  // -50 mV
  plugin.trace().clear();
  EXPECT_EQ(plugin.set(kVrmCore, 117, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
  // Decoded instead of Writes shows that the set makes no reads. The mode register 0x24 is cleared
  // before the offset goes to 0x23.
  EXPECT_EQ(Decoded(plugin.board()), (std::vector<std::string>{"SMBus write byte 0x21 reg 0x24 = 0x00",
                                                               "SMBus write byte 0x21 reg 0x23 = 0xF6"}));
  VoltageRegulator& vr = *plugin.board().find<vboard::VoltageRegulator>();
  EXPECT_EQ(vr.output_mv(VoltageRegulator::kCore), 1150);
  plugin.set(kVrmCore, 254, ITEM_OP_APPLY);
  EXPECT_EQ(vr.reg(VoltageRegulator::kCore, VoltageRegulator::kOffset), 0x7F);
  EXPECT_EQ(vr.output_mv(VoltageRegulator::kCore), 1200 + 635);
  plugin.set(kVrmCore, 0, ITEM_OP_APPLY);
  EXPECT_EQ(vr.reg(VoltageRegulator::kCore, VoltageRegulator::kOffset), 0x81);
}

// 0x80 is -128 as a signed byte, one step below the lowest value the item can show (0 is -127). It
// has to come back as the default 127, not as a value that wrapped around.
TEST(VrmVoltage, OffsetRegister0x80ReadsAsNoOffset) {
  PluginHarness plugin(Regulator({{"mode", "offset"}, {"offset", "0x80"}}, {{"mode", "offset"}, {"offset", "0x80"}}));
  EXPECT_EQ(plugin.get(kVrmCore).value, 127u);
  EXPECT_EQ(plugin.get(kVrmGraphics).value, 127u);
}

// VID mode on both rails: code 71 is 600 mV; a set writes the VID, clears control bit 0 and
// sets mode bit 0, keeping the other bits; codes stop at 255.
TEST(VrmVoltage, VidModeOnBothRails) {
  // base is the number the rail's registers are counted from: mode at +2, VID at +3 and control at
  // +4, so the core rail uses 0x24, 0x25 and 0x26.
  for (auto [id, base] : {std::pair{kVrmCore, 0x22}, std::pair{kVrmGraphics, 0x42}}) {
    const json vid_rail = {{"mode", "vid"}, {"vid", "0x47"}, {"control", "0xA1"}};
    PluginHarness plugin(Regulator(vid_rail, vid_rail));
    const ITEM_INFO info = plugin.describe(id);
    EXPECT_EQ(info.minimum, 600u);
    EXPECT_EQ(info.step, 5u);
    EXPECT_EQ(info.count, 221u);
    EXPECT_EQ(info.default_value, 0u);
    EXPECT_EQ(plugin.get(id).value, 0u);
    plugin.trace().clear();
    // Value 100 is code 71 + 100 = 171, or 0xAB, which gives 600 + 100 * 5 = 1100 mV.
    plugin.set(id, 100, ITEM_OP_APPLY);
    char vid[40], control[40], mode[40];
    std::snprintf(vid, sizeof vid, "SMBus write byte 0x21 reg 0x%02X = 0xAB", base + 3);
    std::snprintf(control, sizeof control, "SMBus write byte 0x21 reg 0x%02X = 0xA0", base + 4);
    std::snprintf(mode, sizeof mode, "SMBus write byte 0x21 reg 0x%02X = 0x01", base + 2);
    EXPECT_EQ(Writes(plugin.board()), (std::vector<std::string>{vid, control, mode})) << std::hex << id;
    const auto rail = id == kVrmCore ? VoltageRegulator::kCore : VoltageRegulator::kGraphics;
    EXPECT_EQ(plugin.board().find<vboard::VoltageRegulator>()->output_mv(rail), 1100);
    EXPECT_EQ(plugin.get(id).value, 100u);
    // Value 200 is inside the described count of 221, yet its code would be 271 and does not fit
    // the byte, so 0xFF is written. Value 184 is the first to reach that code.
    plugin.set(id, 200, ITEM_OP_APPLY);
    EXPECT_EQ(plugin.board().find<vboard::VoltageRegulator>()->reg(rail, VoltageRegulator::kVid), 0xFF);
  }
}

TEST(VrmVoltage, WithoutApplyNothingIsWritten) {
  PluginHarness plugin;
  // One item from each class: regulator, rail offset and pad-switched rail. That is why the SMBus,
  // the pads and the variable mailbox are all checked for each id.
  for (uint32_t id : {kVrmCore, kDram, 0x03020037u}) {
    plugin.trace().clear();
    EXPECT_EQ(plugin.set(id, 3, 0).status, ITEM_STATUS_OK);
    EXPECT_TRUE(Writes(plugin.board()).empty()) << std::hex << id;
    EXPECT_TRUE(plugin.trace().of("pch_gpio").empty());
    EXPECT_TRUE(plugin.trace().of("variable_mailbox").empty());
  }
  plugin.trace().clear();
  plugin.set(kVrmCore, 3, ITEM_OP_SAVE);  // the regulator items do not save
  EXPECT_TRUE(plugin.trace().of("variable_mailbox").empty());
}

TEST(VrmVoltage, GraphicsVoltageNeedsIntelGraphics) {
  // Graphics that are absent and graphics of another vendor both remove the item. The core item
  // must stay, so the condition touches the graphics rail alone.
  for (const json& graphics : {json{{"present", false}}, json{{"vendor", "0x1002"}}}) {
    PluginHarness plugin(json{{"graphics", graphics}});
    EXPECT_FALSE(plugin.find(kVrmGraphics).has_value()) << graphics.dump();
    EXPECT_TRUE(plugin.find(kVrmCore).has_value());
  }
}

// One rail of the offset device: its item id, its key in the profile, its register number, and the
// byte offset of its word in the settings variable.
struct RailCase {
  uint32_t id;
  const char* key;
  uint8_t reg;
  uint32_t field;
};
constexpr RailCase kRails[] = {{kDram, "dram", 3, 0x1A2}, {kCpuInput, "cpu_input", 1, 0x18E}, {kPll, "pll_termination", 2, 0x19A}};

// Each rail register both ways around its default, and the save field (value + 1).
TEST(RailOffsetVoltage, EachRailBothWaysAndItsSaveField) {
  for (const RailCase& c : kRails) {
    PluginHarness plugin(json{{"rail_offsets", {{c.key, "0x85"}}}});
    const ITEM_INFO info = plugin.describe(c.id);
    // The registers hold sign and magnitude, not two's complement: bit 7 means below the default
    // and the low bits count steps. 0x85 is 5 steps below, 0x05 is 5 above and 0x8A is 10 below.
    EXPECT_EQ(plugin.get(c.id).value, info.default_value - 5) << c.key;
    plugin.set(c.id, info.default_value + 5, ITEM_OP_APPLY);
    vboard::RailOffsets& rails = *plugin.board().find<vboard::RailOffsets>();
    EXPECT_EQ(rails.reg(c.reg), 0x05) << c.key;
    plugin.set(c.id, info.default_value - 10, ITEM_OP_APPLY);
    EXPECT_EQ(rails.reg(c.reg), 0x8A) << c.key;
    EXPECT_EQ(plugin.get(c.id).value, info.default_value - 10);
    plugin.set(c.id, 45, ITEM_OP_SAVE);
    EXPECT_EQ(FieldWord(plugin.board(), c.field), 46u) << c.key;
    EXPECT_EQ(rails.reg(c.reg), 0x8A) << "a save alone leaves the rail";
  }
}

TEST(RailOffsetVoltage, DramReadsAndShowsItsVoltage) {
  PluginHarness plugin(json{{"rail_offsets", {{"dram", "0x85"}}}});
  // The DRAM default is value 40 at 1200 mV with 5 mV steps, so 35 is 1175 mV and the 45 set next
  // is 1225 mV.
  EXPECT_EQ(plugin.get(kDram).value, 35u);  // 1.175 V
  plugin.set(kDram, 45, ITEM_OP_APPLY);
  const vboard::RailOffsets& rails = *plugin.board().find<vboard::RailOffsets>();
  EXPECT_EQ(rails.output_mv(vboard::RailOffsets::kRails[2]), 1225);
  EXPECT_EQ(Writes(plugin.board()).back(), "SMBus write byte 0x10 reg 0x03 = 0x05");
}

// A read that failed is no value: both voltage classes answer 0 and leave the host's value.
TEST(ExternalVoltage, AFailedReadAnswersFailed) {
  PluginHarness plugin(json{{"rail_offsets", {{"dram", "0x85"}}}});
  for (auto [id, device] : {std::pair{kDram, "0x10"}, std::pair{kVrmCore, "0x21"}}) {
    // A count of 1 uses the fault up on this one read, which lets the last check of the test read
    // the same device successfully.
    plugin.board().add_fault({{"op", "smbus.failed"}, {"address", device}, {"count", 1}});
    ITEM_STATUS in{};
    // A marker value: if it is still there after the failed read, the plugin did not overwrite the
    // host's value.
    in.value = 0x5A;
    const ITEM_STATUS got = plugin.get_with(id, in);
    EXPECT_EQ(got.status, ITEM_STATUS_FAILED) << std::hex << id;
    EXPECT_EQ(got.value, 0x5Au) << std::hex << id;
  }
  EXPECT_EQ(plugin.get(kDram).value, 35u) << "the next read that works is a value again";
}

// A value past the item's range writes nothing, neither the register nor the settings field:
// DRAM 200 would be code 0xA0 (32 steps below the default), offset 300 code 0xAD (-415 mV).
TEST(ExternalVoltage, AValuePastTheRangeWritesNothing) {
  PluginHarness plugin;
  struct Case {
    uint32_t id, value;
  } const cases[] = {{kDram, 200}, {kDram, 161}, {kCpuInput, 61}, {kPll, 0xFFFFFFFF}, {kVrmCore, 300}, {kVrmCore, 255}};
  for (const Case& c : cases) {
    plugin.trace().clear();
    // Both operations are asked for at once, so the range check has to come before the register
    // write and before the save.
    EXPECT_EQ(plugin.set(c.id, c.value, ITEM_OP_APPLY | ITEM_OP_SAVE).status, ITEM_STATUS_FAILED)
        << std::hex << c.id << " " << std::dec << c.value;
    EXPECT_TRUE(Writes(plugin.board()).empty()) << std::hex << c.id << " " << std::dec << c.value;
    EXPECT_TRUE(plugin.trace().of("variable_mailbox").empty());
  }
  EXPECT_EQ(plugin.set(kDram, 160, ITEM_OP_APPLY).status, ITEM_STATUS_OK) << "the range's end still goes";
  // 160 is 120 steps above the default 40, which is code 0x78 with the sign bit clear.
  EXPECT_EQ(Writes(plugin.board()).back(), "SMBus write byte 0x10 reg 0x03 = 0x78");
}

// A transaction the controller reports failed answers 0; the regulator kept its value, and
// the VID sequence stops at the step that failed.
TEST(ExternalVoltage, AFailedWriteAnswersFailed) {
  {
    PluginHarness plugin;
    plugin.board().add_fault({{"op", "smbus.failed"}, {"address", "0x10"}, {"count", 1}});
    EXPECT_EQ(plugin.set(kDram, 45, ITEM_OP_APPLY).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(plugin.board().find<vboard::RailOffsets>()->output_mv(vboard::RailOffsets::kRails[2]), 1200);
  }
  const json vid_rail = {{"mode", "vid"}, {"vid", "0x47"}, {"control", "0xA1"}};
  PluginHarness plugin(Regulator(vid_rail));
  plugin.trace().clear();
  // The first transaction to the regulator, the VID write, goes through; the second, the read of
  // the control register, is the one that fails.
  plugin.board().add_fault({{"op", "smbus.failed"}, {"address", "0x21"}, {"nth", 2}, {"count", 1}});
  EXPECT_EQ(plugin.set(kVrmCore, 100, ITEM_OP_APPLY).status, ITEM_STATUS_FAILED);
  // The VID went out; the read of the control register failed, so neither it nor the mode
  // register was written.
  EXPECT_EQ(Writes(plugin.board()), (std::vector<std::string>{"SMBus write byte 0x21 reg 0x25 = 0xAB"}));
  EXPECT_EQ(plugin.board().find<vboard::VoltageRegulator>()->reg(VoltageRegulator::kCore, VoltageRegulator::kControl), 0xA1);
}

// A save whose mailbox request never reached the firmware answers 0.
TEST(ExternalVoltage, ASaveThatDidNotReachTheFirmwareAnswersFailed) {
  PluginHarness plugin;
  const uint32_t before = FieldWord(plugin.board(), 0x1A2);
  // The mailbox address is taken from the DSDT integer RAMB, so the fault hits the mapping of the
  // mailbox itself. The rule has no count, and both saves below fail under it.
  const std::string mailbox = vboard::HexText(*plugin.board().find<vboard::AcpiTablesApi>()->dsdt_integer("RAMB"));
  plugin.board().add_fault({{"op", "MapPhysToLin"}, {"address", mailbox}});
  EXPECT_EQ(plugin.set(kDram, 45, ITEM_OP_SAVE).status, ITEM_STATUS_FAILED);
  EXPECT_EQ(plugin.set(0x03020037, 1, ITEM_OP_SAVE).status, ITEM_STATUS_FAILED);
  EXPECT_EQ(FieldWord(plugin.board(), 0x1A2), before);
}

// One pad-switched rail: item id, pad, byte offset of its word in the settings variable, and the
// rail's level with the pad at rest and driven high.
struct GpioRailCase {
  uint32_t id;
  uint32_t pad;
  uint32_t field;
  uint32_t normal_mv, raised_mv;
};
constexpr GpioRailCase kGpioRails[] = {
    {0x03020035, 0x08000014, 0x198, 1800, 1900},
    {0x03020037, 0x08000013, 0x219, 820, 920},
    {0x03020038, 0x08000015, 0x217, 1050, 1150},
    {0x03020039, 0x08110015, 0x21B, 1800, 1900},
};

TEST(GpioRailVoltage, EachRailSwitchesItsPad) {
  for (const GpioRailCase& c : kGpioRails) {
    PluginHarness plugin;
    vboard::PchGpio& pads = *plugin.board().find<vboard::PchGpio>();
    // Matches on bits 16-23 and 0-7 of the pad id and ignores the rest. Both parts are needed:
    // 0x08000015 and 0x08110015 differ only in the upper one. Each pad of the table must be in
    // kRails, since the result is dereferenced directly.
    const auto& rail = *std::find_if(std::begin(vboard::PchGpio::kRails), std::end(vboard::PchGpio::kRails),
                                     [&](const vboard::PchGpio::Rail& r) { return (r.pad & 0xFF00FF) == (c.pad & 0xFF00FF); });
    EXPECT_EQ(plugin.get(c.id).value, 0u);
    EXPECT_EQ(pads.rail_mv(rail), c.normal_mv);
    plugin.set(c.id, 1, ITEM_OP_APPLY);
    // Bit 8 disables the pad's output, bit 9 its input, and bit 0 is the output level. 0x201 is
    // therefore an output driven high.
    EXPECT_EQ(pads.dw0(c.pad) & 0x301, 0x201u) << std::hex << c.pad;
    EXPECT_EQ(pads.rail_mv(rail), c.raised_mv);
    EXPECT_EQ(plugin.get(c.id).value, 1u);
    // Only the low bit of the value chooses the state, so 2 acts as 0. The pad becomes an input
    // (0x100), and the level bit is left out of the mask.
    plugin.set(c.id, 2, ITEM_OP_APPLY);  // even: input
    EXPECT_EQ(pads.dw0(c.pad) & 0x300, 0x100u);
    EXPECT_EQ(plugin.get(c.id).value, 0u);
    EXPECT_EQ(pads.rail_mv(rail), c.normal_mv);
    plugin.set(c.id, 1, ITEM_OP_SAVE);
    EXPECT_EQ(FieldWord(plugin.board(), c.field), 2u);
    EXPECT_EQ(pads.dw0(c.pad) & 0x300, 0x100u) << "a save alone leaves the pad";
  }
}

TEST(GpioRailVoltage, APadDrivenLowIsTheNormalLevel) {
  // 0x200 with bit 0 clear is an output driven low. Reading 1 takes a high level too, not merely a
  // pad set as output.
  PluginHarness plugin(json{{"pch_gpio", {{"pads", {{"0x08000013", "0x44000200"}}}}}});
  EXPECT_EQ(plugin.get(0x03020037).value, 0u);
}

}  // namespace
