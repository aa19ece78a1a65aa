// The ACPI table locator, through the operating system's service and by the memory walk, on
// boards described by profile patches.
#include <gtest/gtest.h>

#include <cstring>

#include "fwaccess_probe.h"
#include "platform/vboard/faults.h"
#include "platform/vboard/profile.h"

namespace {

using fwtest::FwaccessProbe;
using nlohmann::json;

// Checks table lookup, table copying and the cached addresses against simulated boards. Each test
// builds a probe from a profile patch, may inject faults into the board, calls the locator and
// compares the answer with the board's own memory or table addresses. The trace shows which route
// was taken: GetSystemFirmwareTable events for the service, MapPhysToLin events for the memory
// walk.
constexpr uint32_t kFacp = AcpiSignature("FACP");
constexpr uint32_t kDsdt = AcpiSignature("DSDT");

// Switches the service off on top of the given acpi settings, which leaves the locator only the
// memory walk.
json NoService(json acpi = json::object()) {
  acpi["firmware_table_service"] = false;
  return {{"acpi", acpi}};
}

// Reads the board's memory directly, not through the locator, so the expected bytes are
// independent of the code being tested.
std::vector<uint8_t> BoardBytes(vboard::Board& board, uint64_t address, size_t length) {
  std::vector<uint8_t> bytes(length);
  if (!board.memory().read(address, bytes.data(), length)) throw std::runtime_error("not on the board");
  return bytes;
}

void ExpectNothingLeftMapped(const FwaccessProbe& fw) {
  EXPECT_EQ(fw.open_mappings(), 0u);
  EXPECT_EQ(fw.unmap_errors(), 0u);
}

struct WalkCase {
  const char* name;
  json patch;
  bool found;
};

class MemoryWalk : public ::testing::TestWithParam<WalkCase> {};

// The buffer is prefilled with 0xEE and is larger than the 276-byte table, so byte 276 shows
// whether the copy ran past the table's end.
TEST_P(MemoryWalk, FindsTheFadtOnlyWhereTheWalkMayReachIt) {
  FwaccessProbe fw(GetParam().patch);
  const uint32_t fadt = uint32_t(fw.acpi().table_address("fadt"));
  EXPECT_EQ(fw.FindAcpiTable(kFacp), GetParam().found ? fadt : 0u);

  std::vector<uint8_t> copy(4096, 0xEE);
  EXPECT_EQ(fw.GetAcpiTable(kFacp, copy.data(), 4096), GetParam().found ? 1u : 0u);
  if (GetParam().found) {
    const std::vector<uint8_t> table = BoardBytes(fw.board(), fadt, 276);
    EXPECT_TRUE(std::equal(table.begin(), table.end(), copy.begin()));
    EXPECT_EQ(copy[276], 0xEE) << "only the table's Length is copied";
  }
  ExpectNothingLeftMapped(fw);
}

// The cases sit on the limits of the walk. The last RSDP offset, 0x1FFEC, plus the 20 bytes of the
// structure ends exactly at 0x20000, the size of the 128 KB BIOS area. With 255 fillers the FADT
// is entry 256 and is found; one more filler makes it entry 257, out of reach. An RSDT length of
// 35 is one less than the 36-byte table header and is refused, while an oversized length still
// finds the table.
INSTANTIATE_TEST_SUITE_P(
    Boards, MemoryWalk,
    ::testing::Values(
        WalkCase{"aligned_rsdp", NoService(), true},
        WalkCase{"rsdp_at_an_odd_offset", NoService({{"rsdp_offset", "0x1233"}}), true},
        WalkCase{"rsdp_at_the_last_offset", NoService({{"rsdp_offset", "0x1FFEC"}}), true},
        WalkCase{"fadt_under_another_signature", NoService({{"fadt", {{"signature", "FADT"}}}}), true},
        WalkCase{"fadt_is_entry_256", NoService({{"rsdt", {{"filler_entries", 255}}}}), true},
        WalkCase{"fadt_is_entry_257", NoService({{"rsdt", {{"filler_entries", 256}}}}), false},
        WalkCase{"fadt_with_another_signature_past_entry_256",
                 NoService({{"rsdt", {{"filler_entries", 300}}}, {"fadt", {{"signature", "FADT"}}}}), false},
        WalkCase{"rsdt_length_shorter_than_its_header", NoService({{"tables", {{"rsdt", {{"length", 35}}}}}}), false},
        WalkCase{"rsdt_length_past_its_mapping",
                 NoService({{"tables", {{"rsdt", {{"length", "0xFFFFFFFF"}}}}}}), true}),
    [](const auto& info) { return std::string(info.param.name); });

// The fillers come before the FADT, so failing to map one ends the search with 0 although the
// wanted table is present further on.
TEST(MemoryWalk, StopsAtAnEntryThatCannotBeMapped) {
  FwaccessProbe fw(NoService({{"rsdt", {{"filler_entries", 3}}}}));
  fw.board().faults().add(vboard::Faults::parse(
      {{"op", "MapPhysToLin"}, {"address", vboard::HexText(fw.acpi().table_address("filler"))}}));
  EXPECT_EQ(fw.FindAcpiTable(kFacp), 0u);
  ExpectNothingLeftMapped(fw);
}

TEST(MemoryWalk, NoRsdpInTheBiosAreaIsNotFoundAndTriedAgain) {
  FwaccessProbe fw(NoService());
  // A count of 1 makes only the first mapping of the area fail, so the second lookup runs on a
  // healthy board.
  fw.board().faults().add(vboard::Faults::parse({{"op", "MapPhysToLin"}, {"address", "0xE0000"}, {"count", 1}}));
  EXPECT_EQ(fw.FindAcpiTable(kFacp), 0u);
  // The failure must not be remembered: rsdt_address stays 0 and is filled in by the lookup that
  // succeeds.
  EXPECT_EQ(fw.cache().rsdt_address, 0u);
  EXPECT_EQ(fw.FindAcpiTable(kFacp), fw.acpi().table_address("fadt"));
  EXPECT_EQ(fw.cache().rsdt_address, fw.acpi().table_address("rsdt"));
}

// As through the service: a cut copy is not the table.
TEST(MemoryWalk, ATableLargerThanTheBufferFails) {
  FwaccessProbe fw(NoService());
  std::vector<uint8_t> copy(80, 0xEE);
  EXPECT_EQ(fw.GetAcpiTable(kFacp, copy.data(), 64), 0u);
  EXPECT_EQ(copy, std::vector<uint8_t>(80, 0xEE));
  ExpectNothingLeftMapped(fw);
}

// Without kernel32 neither way is taken: no service call, no memory walk, nothing cached.
TEST(GetAcpiTable, FailsWhenKernel32CannotBeLoaded) {
  for (const bool service : {true, false}) {
    FwaccessProbe fw(json{{"acpi", {{"firmware_table_service", service}}}});
    fw.board().add_fault({{"op", "LoadLibraryA"}, {"count", 1}});
    std::vector<uint8_t> copy(4096, 0xEE);
    EXPECT_EQ(fw.GetAcpiTable(kFacp, copy.data(), 4096), 0u) << service;
    EXPECT_EQ(copy, std::vector<uint8_t>(4096, 0xEE));
    EXPECT_TRUE(fw.events("GetProcAddress").empty());
    EXPECT_TRUE(fw.events("MapPhysToLin").empty());
    EXPECT_EQ(fw.cache().rsdt_address, 0u);
    EXPECT_EQ(fw.GetPmEventPort(), 0x1800u) << "found once kernel32 loads again";
  }
}

TEST(FirmwareTableService, AnswersWithoutMappingPhysicalMemory) {
  FwaccessProbe fw;
  for (const auto& [signature, role] : {std::pair{kFacp, "fadt"}, std::pair{kDsdt, "dsdt"}}) {
    std::vector<uint8_t> copy(4096, 0);
    ASSERT_EQ(fw.GetAcpiTable(signature, copy.data(), 4096), 1u) << role;
    const uint64_t at = fw.acpi().table_address(role);
    uint32_t length = 0;
    // The table's length is the 32-bit field at offset 4 of the ACPI header; it limits the
    // comparison to the bytes that belong to the table.
    std::memcpy(&length, copy.data() + 4, 4);
    EXPECT_EQ(std::vector<uint8_t>(copy.begin(), copy.begin() + length), BoardBytes(fw.board(), at, length)) << role;
  }
  // Two tables were fetched, so two events mean one service call for each, with no separate call
  // to ask for the size.
  EXPECT_EQ(fw.events("GetSystemFirmwareTable").size(), 2u);
  EXPECT_TRUE(fw.events("MapPhysToLin").empty());
}

// Unlike the walk, this route reports 0 for a 64-byte buffer and leaves every byte of it
// untouched.
TEST(FirmwareTableService, ATableLargerThanTheBufferFails) {
  FwaccessProbe fw;
  std::vector<uint8_t> copy(64, 0xEE);
  EXPECT_EQ(fw.GetAcpiTable(kFacp, copy.data(), 64), 0u);
  EXPECT_EQ(copy, std::vector<uint8_t>(64, 0xEE));
}

TEST(FirmwareTableService, AnAnswerOf0FailsAndLeavesTheCachesForTheNextTry) {
  FwaccessProbe fw;
  // Without a count the fault stays in force for all three lookups, until clear() below.
  fw.board().faults().add(vboard::Faults::parse({{"op", "GetSystemFirmwareTable"}}));
  std::vector<uint8_t> copy(4096);
  EXPECT_EQ(fw.GetAcpiTable(kFacp, copy.data(), 4096), 0u);
  EXPECT_EQ(fw.GetPmEventPort(), 0u);
  EXPECT_EQ(fw.GetFacsAddress(), 0u);
  const fwtest::FirmwareCacheView cache = fw.cache();
  // The OR is 0 only if all four cached values are 0.
  EXPECT_EQ(cache.rsdt_address | cache.pm1a_event_port | cache.facs_address | cache.smi_command_port, 0u);
  EXPECT_TRUE(fw.events("MapPhysToLin").empty()) << "with the service present there is no memory walk";

  // The same probe is used again, so correct answers now prove that the failed tries left nothing
  // behind.
  fw.board().faults().clear();
  EXPECT_EQ(fw.GetPmEventPort(), 0x1800u);
  EXPECT_EQ(fw.GetFacsAddress(), fw.acpi().table_address("facs"));
}

class CachedFacts : public ::testing::TestWithParam<bool> {};

TEST_P(CachedFacts, SecondLookupTouchesNoTable) {
  FwaccessProbe fw(json{{"acpi", {{"firmware_table_service", GetParam()}}}});
  ASSERT_EQ(fw.GetPmEventPort(), 0x1800u);
  ASSERT_EQ(fw.GetFacsAddress(), fw.acpi().table_address("facs"));
  // Drops the events of the first lookups, so that a size of 0 afterwards means the repeated calls
  // neither asked the service nor mapped memory.
  fw.board().trace().clear();
  EXPECT_EQ(fw.GetPmEventPort(), 0x1800u);
  EXPECT_EQ(fw.GetFacsAddress(), fw.acpi().table_address("facs"));
  EXPECT_EQ(fw.board().trace().size(), 0u) << fw.board().trace().json_lines();
  ExpectNothingLeftMapped(fw);
}

INSTANTIATE_TEST_SUITE_P(ServiceOnAndOff, CachedFacts, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "service" : "memory_walk"; });

}  // namespace
