// The locator and the mailbox lookup on ACPI tables dumped from a real machine
// (tests/data/README.md): its FADT, and its DSDT with and without a RAMB name.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "fwaccess_probe.h"

namespace {

using fwtest::FwaccessProbe;
using nlohmann::json;

const std::string kData = BOARDKIT_TEST_DATA_DIR;
const vboard::Guid kSetupGuid = vboard::parse_guid("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

json RealTablesProfile(const std::string& dsdt, bool service) {
  return {{"acpi",
           {{"firmware_table_service", service},
            {"fadt", {{"smi_cmd", "0xB2"}, {"pm1a_evt_blk", nullptr}}},
            {"tables", {{"fadt", {{"file", kData + "/build_machine_facp.bin"}, {"fixup", {"pointers"}}}},
                        {"dsdt", {{"file", kData + "/" + dsdt}}}}}}}};
}

class RealTables : public ::testing::TestWithParam<bool> {};

TEST_P(RealTables, LocatorAndMailboxFindTheirWay) {
  FwaccessProbe fw(RealTablesProfile("build_machine_dsdt_ramb.aml", GetParam()));
  vboard::Variable setup = *fw.store().get("Setup", kSetupGuid);
  setup.data[2] = 0x5A;
  fw.store().set(setup);

  EXPECT_EQ(fw.FindAcpiTable(AcpiSignature("FACP")), fw.acpi().table_address("fadt"));
  std::vector<uint8_t> copy(8192);
  ASSERT_EQ(fw.GetAcpiTable(AcpiSignature("FACP"), copy.data(), uint32_t(copy.size())), 1u);
  EXPECT_EQ(std::string(copy.begin() + 10, copy.begin() + 16), "FIRECK") << "the machine's own FADT";
  if (GetParam()) {
    // Only the service knows the DSDT by signature; the walk sees what the RSDT lists.
    const std::vector<uint8_t> dsdt = ReadFile(kData + "/build_machine_dsdt_ramb.aml");
    ASSERT_EQ(fw.GetAcpiTable(AcpiSignature("DSDT"), copy.data(), uint32_t(copy.size())), 1u);
    EXPECT_TRUE(std::equal(dsdt.begin(), dsdt.end(), copy.begin()));
  }
  // Hardware-reduced ACPI: the machine's FADT names no PM1 event block.
  EXPECT_EQ(fw.GetPmEventPort(), 0u);

  EXPECT_EQ(fw.FindMailbox(), 0x7FE00000u);
  EXPECT_EQ(fw.MailboxGetVariable(u"Setup", kSetupGuid, 2, 1), 0x5Au);
  EXPECT_EQ(fw.open_mappings(), 0u);
  EXPECT_EQ(fw.unmap_errors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ServiceOnAndOff, RealTables, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "service" : "memory_walk"; });

TEST(RealTables, TheMachinesOwnDsdtHasNoMailbox) {
  FwaccessProbe fw(RealTablesProfile("build_machine_dsdt.bin", false));
  EXPECT_EQ(fw.FindMailbox(), 0xFFFFFFFFu);
  EXPECT_EQ(fw.MailboxGetVariable(u"Setup", kSetupGuid, 2, 1), 0u);
  EXPECT_TRUE(fw.board().trace().of("SetPortVal").empty()) << "no mailbox, no SMI";
  EXPECT_EQ(fw.open_mappings(), 0u);
}

}  // namespace
