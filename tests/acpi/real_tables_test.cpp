// The locator and the mailbox lookup on ACPI tables dumped from a real machine
// (tests/data/README.md): its FADT, and its DSDT with and without a RAMB name.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <tuple>

#include "fwaccess_probe.h"
#include "tests/support/setup_guid.h"
#include "tests/support/file_bytes.h"

namespace {

using fwtest::FwaccessProbe;
using nlohmann::json;

const std::string kData = BOARDKIT_TEST_DATA_DIR;
using boardkit_test::kSetupGuid;

// The file is opened once just to test it, so a missing data file throws with its path.
std::vector<uint8_t> ReadFile(const std::string& path) {
  if (!std::ifstream(path, std::ios::binary)) throw std::runtime_error("cannot read " + path);
  return boardkit_test::ReadFileBytes(path);
}

// Puts the dumped FADT and a chosen DSDT on the board. The "pointers" fix-up is needed because the
// dump holds the machine's own addresses, not those where this board places its tables. The SMI
// port is set to 0xB2, while the null leaves the PM1 event block as the dump has it.
json RealTablesProfile(const std::string& dsdt, bool service) {
  return {{"acpi",
           {{"firmware_table_service", service},
            {"fadt", {{"smi_cmd", "0xB2"}, {"pm1a_evt_blk", nullptr}}},
            {"tables", {{"fadt", {{"file", kData + "/build_machine_facp.bin"}, {"fixup", {"pointers"}}}},
                        {"dsdt", {{"file", kData + "/" + dsdt}}}}}}}};
}

// The parameter switches the firmware-table service, so each test runs once with it and once on
// the memory walk alone.
class RealTables : public ::testing::TestWithParam<bool> {};

TEST_P(RealTables, LocatorAndMailboxFindTheirWay) {
  FwaccessProbe fw(RealTablesProfile("build_machine_dsdt_ramb.aml", GetParam()));
  vboard::Variable setup = *fw.store().get("Setup", kSetupGuid);
  // A marker byte is written straight into the store; the mailbox read of offset 2, size 1 further
  // down must bring the same 0x5A back.
  setup.data[2] = 0x5A;
  fw.store().set(setup);

  EXPECT_EQ(fw.FindAcpiTable(AcpiSignature("FACP")), fw.acpi().table_address("fadt"));
  std::vector<uint8_t> copy(8192);
  ASSERT_EQ(fw.GetAcpiTable(AcpiSignature("FACP"), copy.data(), uint32_t(copy.size())), 1u);
  // Bytes 10 to 15 of an ACPI header are the OEM ID, which shows that the dump was found and not a
  // table built by the board.
  EXPECT_EQ(std::string(copy.begin() + 10, copy.begin() + 16), "FIRECK") << "the machine's own FADT";
  if (GetParam()) {
    // Only the service knows the DSDT by signature; the walk sees what the RSDT lists.
    const std::vector<uint8_t> dsdt = ReadFile(kData + "/build_machine_dsdt_ramb.aml");
    // The buffer is larger than the table, so only the length of the file is compared.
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

// Without a RAMB name the search answers 0xFFFFFFFF, and a variable read then gives 0 without
// touching the SMI port.
TEST(RealTables, TheMachinesOwnDsdtHasNoMailbox) {
  FwaccessProbe fw(RealTablesProfile("build_machine_dsdt.bin", false));
  EXPECT_EQ(fw.FindMailbox(), 0xFFFFFFFFu);
  EXPECT_EQ(fw.MailboxGetVariable(u"Setup", kSetupGuid, 2, 1), 0u);
  EXPECT_TRUE(fw.board().trace().of("SetPortVal").empty()) << "no mailbox, no SMI";
  EXPECT_EQ(fw.open_mappings(), 0u);
}

}  // namespace

// --- a q35 guest's tables (tests/data/qemu-q35) ------------------------------------------------

const std::string kQ35 = kData + "/qemu-q35";

// The single tables at the addresses they had in the guest; the DSDT with the mailbox names.
json Q35TablesProfile(bool service) {
  // Pairs a dump with a fixed address. The guest's RSDT and FADT point to other tables by absolute
  // address, so with each table back in its old place the pointers hold without a fix-up.
  auto at = [](const char* file, const char* address) { return json{{"file", kQ35 + "/" + file}, {"address", address}}; };
  return {{"acpi",
           {{"firmware_table_service", service},
            {"fadt", nullptr},
            {"dsdt", nullptr},
            {"tables", {{"rsdt", at("RSDT.bin", "0x7FE2270")},
                        {"fadt", at("FACP.bin", "0x7FE2068")},
                        {"facs", at("FACS.bin", "0x7FE0000")},
                        {"dsdt", at("DSDT-with-names.bin", "0x7FE0040")}}}}},
          {"variable_mailbox", nullptr}};
}

// The guest's memory as it was: the BIOS area and the table area, nothing built.
json Q35MemoryProfile() {
  // Here the tables are not listed one by one; from_memory has the board find them in the dumped
  // memory. The BIOS area spans 0xE0000 to 0xFFFFF, which is where the RSDP is searched for, and
  // the table area starts at 0x7FE0000.
  return {{"memory",
           {{"regions", json::array({{{"name", "low_ram"}, {"base", "0x0"}, {"size", "0xA0000"}},
                                     {{"name", "bios_area"}, {"base", "0xE0000"}, {"size", "0x20000"},
                                      {"data", json::array({{{"offset", 0}, {"file", kQ35 + "/bios-e0000-fffff.bin"}}})}},
                                     {{"name", "guest_tables"}, {"base", "0x7FE0000"}, {"size", "0x4000"},
                                      {"data", json::array({{{"offset", 0}, {"file", kQ35 + "/tables-7fe0000.bin"}}})}}})}}},
          {"acpi", {{"from_memory", true}, {"rsdp_offset", nullptr}, {"tables_base", nullptr}, {"fadt", nullptr},
                    {"dsdt", nullptr}}}};
}

class Q35Tables : public ::testing::TestWithParam<bool> {};

TEST_P(Q35Tables, AtTheirOwnAddressesTheMailboxAndTheLockWork) {
  FwaccessProbe fw(Q35TablesProfile(GetParam()));
  for (const auto& [role, file, address] : {std::tuple{"rsdt", "RSDT.bin", 0x7FE2270u},
                                            std::tuple{"fadt", "FACP.bin", 0x7FE2068u},
                                            std::tuple{"dsdt", "DSDT-with-names.bin", 0x7FE0040u}}) {
    // The bytes in memory are compared with the files first, so the lookups below are known to run
    // on unchanged tables.
    const std::vector<uint8_t> given = ReadFile(kQ35 + "/" + file);
    std::vector<uint8_t> placed(given.size());
    ASSERT_TRUE(fw.board().memory().read(address, placed.data(), placed.size())) << role;
    EXPECT_EQ(placed, given) << role << ": given bytes stay as given";
  }
  EXPECT_EQ(fw.FindAcpiTable(AcpiSignature("FACP")), 0x7FE2068u);
  EXPECT_EQ(fw.cache().rsdt_address, 0x7FE2270u);
  EXPECT_EQ(fw.GetPmEventPort(), 0x600u);
  EXPECT_EQ(fw.GetFacsAddress(), 0x7FE0000u);
  EXPECT_EQ(fw.FindMailbox(), 0x7FF00000u);
  EXPECT_EQ(fw.cache().smi_command_port, 0xB2u);

  fw.MailboxSetVariable(u"Setup", kSetupGuid, 2, 1, 1);
  // The write is checked in the store itself before it is read back through the mailbox; otherwise
  // a set and a get that were wrong in the same way could agree.
  EXPECT_EQ(fw.store().get("Setup", kSetupGuid)->data[2], 1);
  EXPECT_EQ(fw.MailboxGetVariable(u"Setup", kSetupGuid, 2, 1), 1u);

  ASSERT_EQ(fw.AcquireGlobalLock(3000), 1u);
  uint32_t word = 0;
  // The global lock is the dword at offset 16 of the FACS. Bit 0 means pending and bit 1 owned, so
  // 0x2 is a lock held with nobody waiting, and releasing it must bring the word back to 0.
  fw.board().memory().read(0x7FE0000 + 16, &word, 4);
  EXPECT_EQ(word, 0x2u) << "owned, in the guest's own FACS";
  fw.ReleaseGlobalLock();
  fw.board().memory().read(0x7FE0000 + 16, &word, 4);
  EXPECT_EQ(word, 0u);
  EXPECT_TRUE(fw.board().warnings().empty());
  EXPECT_EQ(fw.open_mappings(), 0u);
  EXPECT_EQ(fw.unmap_errors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ServiceOnAndOff, Q35Tables, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "service" : "memory_walk"; });

TEST(Q35Tables, FromTheGuestsMemoryTheBoardServesWhatMemoryHolds) {
  FwaccessProbe fw(Q35MemoryProfile());
  // This address lies 0x159E0 bytes into the BIOS area, so it can only come from the dump.
  EXPECT_EQ(fw.acpi().table_address("rsdp"), 0xF59E0u);
  std::vector<uint8_t> copy(0x3000);
  ASSERT_EQ(fw.GetAcpiTable(AcpiSignature("DSDT"), copy.data(), uint32_t(copy.size())), 1u);
  const std::vector<uint8_t> dsdt = ReadFile(kQ35 + "/DSDT.bin");
  EXPECT_TRUE(std::equal(dsdt.begin(), dsdt.end(), copy.begin()));
  EXPECT_EQ(fw.GetPmEventPort(), 0x600u);
  EXPECT_EQ(fw.GetFacsAddress(), 0x7FE0000u);
  EXPECT_EQ(fw.acpi().fadt_smi_command(), 0xB2u);
  EXPECT_EQ(fw.FindMailbox(), 0xFFFFFFFFu) << "the guest's own DSDT names no RAMB";
  ASSERT_EQ(fw.AcquireGlobalLock(3000), 1u);
  fw.ReleaseGlobalLock();
}

TEST(RealTables, ALockWordOutsideAFacsIsWarnedAbout) {
  // FIRMWARE_CTRL pointed into the DSDT.
  json profile = Q35TablesProfile(true);
  // 0x7FE0040 is where the DSDT lies. The lock word would be 16 bytes further on, at 0x7FE0050,
  // and that is the address the warning must name.
  profile["acpi"]["fadt"] = {{"firmware_ctrl", "0x7FE0040"}};
  FwaccessProbe fw(profile);
  ASSERT_EQ(fw.board().warnings().size(), 1u);
  EXPECT_NE(fw.board().warnings()[0].find("not at a FACS"), std::string::npos) << fw.board().warnings()[0];
  EXPECT_NE(fw.board().warnings()[0].find("0x7FE0050"), std::string::npos) << fw.board().warnings()[0];
}

TEST(RealTables, TablesCollidingWithTheMailboxAreAProfileErrorAboutTheTables) {
  // The default tables_base moves aside for a RAMB at 0x7FF00000; one given there does not.
  json patch = {{"acpi", {{"dsdt", {{"names", json::array({{{"name", "RAMB"}, {"value", "0x7FF00000"}}})}}}}},
                {"variable_mailbox", nullptr}};
  {
    // The inner block ends this probe before the next one is made; the constructor refuses to run
    // while a copy of the library is still loaded.
    FwaccessProbe fw(patch);
    // The tables must start at least 0x10000 bytes above the RAMB address, clear of the mailbox.
    EXPECT_GE(fw.acpi().table_address("rsdt"), 0x7FF10000u);
    EXPECT_EQ(fw.FindMailbox(), 0x7FF00000u);
  }
  patch["acpi"]["tables_base"] = "0x7FF00000";
  try {
    // The profile error comes from opening the board, before the library is loaded, so there is
    // nothing to unload when the constructor throws.
    FwaccessProbe fw(patch);
    ADD_FAILURE() << "built";
  } catch (const vboard::ProfileError& e) {
    // The message has to name the key the user can change as well as RAMB, the thing it collides
    // with.
    EXPECT_NE(std::string(e.what()).find("/acpi/tables_base"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("RAMB"), std::string::npos) << e.what();
  }
}
