// Lengths and offsets the library reads from the firmware's tables and from images: a DSDT
// whose length does not hold the named integer, and firmware-volume header fields that
// would take the read-back skip past the block.
#include <gtest/gtest.h>

#include "platform/vboard/devices/acpi_tables.h"
#include "updater_fixtures.h"

namespace updater_test {
namespace {

const nlohmann::json kMailbox = DsdtNames(true, false);

// Offset of "FLHB" in the board's DSDT, and the DSDT's address.
std::pair<uint64_t, uint32_t> FindFlhb(UpdaterHarness& h) {
  auto* acpi = h.board().find<vboard::AcpiTablesApi>();
  if (acpi == nullptr) throw std::runtime_error("no ACPI tables");
  const uint64_t dsdt = acpi->table_address("dsdt");
  uint8_t header[8];
  h.board().memory().read(dsdt, header, 8);
  const uint32_t length = header[4] | header[5] << 8 | header[6] << 16 | uint32_t(header[7]) << 24;
  std::vector<uint8_t> aml(length);
  h.board().memory().read(dsdt, aml.data(), length);
  const int64_t at = FindTag(aml, "FLHB", 0, length);
  if (at < 1 || aml[at - 1] != 0x08) throw std::runtime_error("no FLHB in the DSDT");
  return {dsdt, uint32_t(at - 1)};
}

void SetDsdtLength(UpdaterHarness& h, uint64_t dsdt, uint32_t length) {
  uint8_t bytes[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
  h.board().memory().write(dsdt + 4, bytes, 4);
}

class DsdtLength : public ::testing::TestWithParam<int> {};

// Lengths: shorter than a table header; ending just before the integer's last byte; ending
// right after it (found).
TEST_P(DsdtLength, NamedIntegerCountsOnlyWhenWhollyInsideTheTable) {
  UpdaterHarness flup(kMailbox);
  const auto [dsdt, at] = FindFlhb(flup);
  const uint32_t lengths[] = {8, at + 9, at + 10};
  SetDsdtLength(flup, dsdt, lengths[GetParam()]);
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS) << flup.message();
  const auto smis = flup.smis();
  ASSERT_FALSE(smis.empty());
  const bool named_mailbox = smis.front().r[1] >= 0x7A000000 && smis.front().r[1] < 0x7A100000;
  EXPECT_EQ(named_mailbox, GetParam() == 2);
}

INSTANTIATE_TEST_SUITE_P(Lengths, DsdtLength, ::testing::Values(0, 1, 2));

// The first block of a changed volume is read back whole, its header too: a stuck byte inside
// the header fails the block 21 times and stops the update, whatever the header's length
// fields say (as built, or pointing past the block).
struct SkipCase {
  const char* name;
  uint32_t field;  // 0: header left as built
  uint16_t value;
};

class ReadBackSkip : public ::testing::TestWithParam<SkipCase> {};

TEST_P(ReadBackSkip, FindsAStuckByteInTheVolumeHeader) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  Install(flup, Image());
  FirmwareSpec next;
  next.revisions["FV_MAIN"] = 2;
  auto rom = Image(next);
  const uint32_t base = Region("FV_MAIN").offset;
  if (GetParam().field != 0) {
    rom[base + GetParam().field] = uint8_t(GetParam().value);
    rom[base + GetParam().field + 1] = uint8_t(GetParam().value >> 8);
  }
  auto capsule = CapsuleOf(rom);
  const uint32_t stuck = base + 0x20;  // inside the volume header (file-system GUID)
  char address[16];
  std::snprintf(address, sizeof address, "0x%X", stuck);
  flup.board().faults().add(vboard::Faults::parse(
      {{"op", "flash.stuck_bits"}, {"address", address},
       {"params", {{"mask", "0xFF"}, {"value", rom[stuck] ^ 0xFF}}}}));
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  EXPECT_EQ(flup.update(capsule), STATUS_FLASH_WRITE_FAILED);
  EXPECT_EQ(flup.message(), "Flash write failed: FV_MAIN does not read back.");
  uint32_t erases = 0;
  for (const auto& op : Flash(flup).operations())
    erases += op.kind == vboard::SpiFlash::Operation::kErase && op.offset == base;
  EXPECT_EQ(erases, 21u) << "the header block is compared whole, whatever its fields say";
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ReadBackSkip,
    ::testing::Values(SkipCase{"as_built", 0, 0}, SkipCase{"header_length_past_block", 48, 0xFFFF},
                      SkipCase{"ext_header_past_block", 52, 0xFFF0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace updater_test
