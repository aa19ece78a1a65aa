// The board's ACPI tables: what they hold, that their checksums are right, tables replaced
// from the profile, and the firmware-table service as the kernel32 stand-in offers it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "board_setup.h"
#include "platform/kernel32/kernel32.h"
#include "platform/vboard/devices/acpi_tables.h"

namespace {

using nlohmann::json;

// Copies length bytes out of the board's memory. A range the board does not hold throws instead of
// handing back zeros, so a wrong table address fails at the read and not in a later comparison.
std::vector<uint8_t> Bytes(vboard::Board& board, uint64_t address, size_t length) {
  std::vector<uint8_t> bytes(length);
  if (!board.memory().read(address, bytes.data(), length)) throw std::runtime_error("not on the board");
  return bytes;
}

// Assembles a little-endian 32-bit field: bytes 78 56 34 12 give 0x12345678. Each byte is widened
// to uint32_t before its shift, since a top byte of 0x80 or more shifted by 24 would not fit in an
// int. Nothing checks the range; the caller must hold at least at + 4 bytes.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A table as memory holds it, by its header Length.
std::vector<uint8_t> Table(vboard::Board& board, const char* role) {
  const uint64_t at = board.find<vboard::AcpiTablesApi>()->table_address(role);
  // Reads twice: 8 bytes first, enough for the signature and the Length at offset 4, then the
  // whole table. This only suits tables with Length at offset 4, so the RSDP is read by a fixed
  // size instead.
  return Bytes(board, at, Le32(Bytes(board, at, 8), 4));
}

// An ACPI checksum byte is chosen so that all bytes add up to 0 modulo 256. The addition runs in
// unsigned int and is cut to a byte at the end, so a total of 0x200 counts as 0.
uint8_t Sum(const std::vector<uint8_t>& b) { return uint8_t(std::accumulate(b.begin(), b.end(), 0u)); }

// Follows the pointers as an operating system would, RSDP to RSDT to FADT to FACS and DSDT, and
// compares each with the address the board reports for that role.
TEST(AcpiTables, DefaultBoardTablesAreConsistentAndChecksummed) {
  vboard::Board& board = testsupport::OpenFreshBoard();
  vboard::AcpiTablesApi& acpi = *board.find<vboard::AcpiTablesApi>();
  const std::vector<uint8_t> rsdp = Bytes(board, acpi.table_address("rsdp"), 20);
  EXPECT_EQ(std::string(rsdp.begin(), rsdp.begin() + 8), "RSD PTR ");
  EXPECT_EQ(Sum(rsdp), 0);
  EXPECT_EQ(Le32(rsdp, 16), acpi.table_address("rsdt"));

  const std::vector<uint8_t> rsdt = Table(board, "rsdt");
  EXPECT_EQ(Sum(rsdt), 0);
  // 36 bytes of header plus one 4-byte entry. It has to be an ASSERT, because the next check reads
  // bytes 36 to 39.
  ASSERT_EQ(rsdt.size(), 40u);
  EXPECT_EQ(Le32(rsdt, 36), acpi.table_address("fadt"));

  const std::vector<uint8_t> fadt = Table(board, "fadt");
  EXPECT_EQ(std::string(fadt.begin(), fadt.begin() + 4), "FACP");
  EXPECT_EQ(Sum(fadt), 0);
  EXPECT_EQ(Le32(fadt, 36), acpi.table_address("facs"));
  EXPECT_EQ(Le32(fadt, 40), acpi.table_address("dsdt"));
  EXPECT_EQ(Le32(fadt, 48), 0xB2u);
  EXPECT_EQ(Le32(fadt, 56), 0x1800u);

  // The FACS has no checksum field, so only its signature and the global lock word at offset 16
  // are checked.
  const std::vector<uint8_t> facs = Bytes(board, acpi.table_address("facs"), 64);
  EXPECT_EQ(std::string(facs.begin(), facs.begin() + 4), "FACS");
  EXPECT_EQ(Le32(facs, 16), 0u) << "the lock is free";

  const std::vector<uint8_t> dsdt = Table(board, "dsdt");
  EXPECT_EQ(Sum(dsdt), 0);
  // The AML for a named integer: NameOp 08, four name characters, DWordPrefix 0C, then the value
  // in little-endian order, here 0x7FE00000.
  const std::vector<uint8_t> ramb = {0x08, 'R', 'A', 'M', 'B', 0x0C, 0x00, 0x00, 0xE0, 0x7F};
  EXPECT_NE(std::search(dsdt.begin() + 36, dsdt.end(), ramb.begin(), ramb.end()), dsdt.end());
}

TEST(AcpiTables, DsdtCarriesTheListedNamesBetweenTheGivenAml) {
  vboard::Board& board = testsupport::OpenFreshBoard(
      {{"acpi",
        {{"dsdt",
          {{"aml_before", "A0 A1 A2"},
           {"names", json::array({{{"name", "TST0"}, {"value", "0x12345678"}}, {{"name", "RAMB"}, {"value", 1}}})},
           {"aml_after", "B0"}}}}}});
  const std::vector<uint8_t> dsdt = Table(board, "dsdt");
  // The names keep the order of the profile, and a small value such as 1 still takes the full
  // four-byte form. Together that makes 3 + 10 + 10 + 1 = 24 bytes after the 36-byte header.
  const std::vector<uint8_t> aml = {0xA0, 0xA1, 0xA2, 0x08, 'T', 'S', 'T', '0', 0x0C, 0x78, 0x56, 0x34, 0x12,
                                    0x08, 'R',  'A',  'M',  'B', 0x0C, 0x01, 0x00, 0x00, 0x00, 0xB0};
  EXPECT_EQ(std::vector<uint8_t>(dsdt.begin() + 36, dsdt.end()), aml);
  EXPECT_EQ(Sum(dsdt), 0);
  EXPECT_EQ(board.find<vboard::AcpiTablesApi>()->dsdt_integer("TST0"), 0x12345678u);
  EXPECT_EQ(board.find<vboard::AcpiTablesApi>()->dsdt_integer("ANVM"), std::nullopt);
}

TEST(AcpiTables, AGivenFadtStaysAsGivenUnlessTheProfileAsksForAFixUp) {
  std::vector<uint8_t> own(116, 0);
  std::memcpy(own.data(), "FACP", 4);
  own[4] = 116;
  own[9] = 0x5A;   // a checksum that is wrong
  own[36] = 0x11;  // FIRMWARE_CTRL 0x11
  own[40] = 0x22;  // DSDT 0x22
  own[48] = 0x33;  // SMI_CMD 0x33
  auto hex_of = [](const std::vector<uint8_t>& b) {
    std::string h;
    char t[4];
    for (uint8_t x : b) std::snprintf(t, sizeof t, "%02X ", x), h += t;
    return h;
  };
  struct Case {
    const char* name;
    json fixup;
    bool pointed, checksummed;
  };
  for (const Case& c : {Case{"as given", nullptr, false, false}, Case{"checksum", {"checksum"}, false, true},
                        Case{"pointers", {"pointers"}, true, true}}) {
    SCOPED_TRACE(c.name);
    json fadt = {{"hex", hex_of(own)}};
    if (!c.fixup.is_null()) fadt["fixup"] = c.fixup;
    vboard::Board& board = testsupport::OpenFreshBoard(
        {{"acpi", {{"fadt", {{"smi_cmd", nullptr}, {"pm1a_evt_blk", nullptr}}}, {"tables", {{"fadt", fadt}}}}}});
    vboard::AcpiTablesApi& acpi = *board.find<vboard::AcpiTablesApi>();
    const std::vector<uint8_t> placed = Table(board, "fadt");
    ASSERT_EQ(placed.size(), 116u);
    if (!c.checksummed) { EXPECT_EQ(placed, own) << "not one byte changed"; }
    EXPECT_EQ(Sum(placed) == 0, c.checksummed);
    EXPECT_EQ(Le32(placed, 36), c.pointed ? acpi.table_address("facs") : 0x11u);
    EXPECT_EQ(Le32(placed, 40), c.pointed ? acpi.table_address("dsdt") : 0x22u);
    EXPECT_EQ(Le32(placed, 48), 0x33u) << "a replaced table keeps its SMI_CMD unless the profile names one";
  }
}

TEST(AcpiTables, ProfileErrorsNameTheKey) {
  EXPECT_THROW(
      {
        try {
          testsupport::OpenFreshBoard({{"acpi", {{"dsdt", {{"names", json::array({{{"name", "RAM"}, {"value", 1}}})}}}}}});
        } catch (const vboard::ProfileError& e) {
          EXPECT_NE(std::string(e.what()).find("/acpi/dsdt/names/0/name"), std::string::npos) << e.what();
          // Thrown on after the message check, so that EXPECT_THROW still sees the exception and
          // can check its type.
          throw;
        }
      },
      vboard::ProfileError);
}

using GetTable = K32_GET_SYSTEM_FIRMWARE_TABLE;

GetTable Service() {
  return reinterpret_cast<GetTable>(GetProcAddress(LoadLibraryA("kernel32.dll"), "GetSystemFirmwareTable"));
}

TEST(FirmwareTableService, AnswersLikeTheWindowsCall) {
  vboard::Board& board = testsupport::OpenFreshBoard();
  GetTable service = Service();
  ASSERT_NE(service, nullptr);
  // The two numbers spell their text in opposite byte orders: the provider has 'A' in its highest
  // byte, while the table ID has 'F' in its lowest, as the signature lies in memory.
  const uint32_t acpi = 0x41435049, facp = 0x50434146;
  std::vector<uint8_t> buffer(512, 0xEE);
  EXPECT_EQ(service(acpi, facp, buffer.data(), 512), 276u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 276), Table(board, "fadt"));
  // The 0xEE filler makes a write visible: after the call with too little room all 16 bytes must
  // still hold it.
  std::vector<uint8_t> small(16, 0xEE);
  EXPECT_EQ(service(acpi, facp, small.data(), 16), 276u) << "too small: the size, nothing copied";
  EXPECT_EQ(small, std::vector<uint8_t>(16, 0xEE));
  EXPECT_EQ(service(acpi, 0x54445353 /* SSDT */, buffer.data(), 512), 0u);
  EXPECT_EQ(service(0x52534D42 /* RSMB */, facp, buffer.data(), 512), 0u);
}

TEST(FirmwareTableService, SwitchedOffTheCallDoesNotExist) {
  testsupport::OpenFreshBoard({{"acpi", {{"firmware_table_service", false}}}});
  EXPECT_EQ(Service(), nullptr);
}

}  // namespace
