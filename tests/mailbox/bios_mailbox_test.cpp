// The BIOS mailbox: the RAMB lookup with its bounds, the request on the wire, the SMI, and
// the two variable commands, on boards the tests describe.
#include <gtest/gtest.h>

#include <cstring>

#include "fwaccess_probe.h"
#include "platform/vboard/faults.h"
#include "platform/vboard/profile.h"
#include "tests/support/setup_guid.h"

namespace {

using fwtest::FwaccessProbe;
using nlohmann::json;

// Must stay equal to the default text in RambName, which places the mailbox on boards that use it.
constexpr uint32_t kMailbox = 0x7FE00000;
constexpr uint32_t kNotFound = 0xFFFFFFFF;
using boardkit_test::kSetupGuid;

json RambName(const char* value = "0x7FE00000") { return {{"name", "RAMB"}, {"value", value}}; }

// Wraps a description of the DSDT into the nested form of a whole board patch.
json Dsdt(json dsdt) { return {{"acpi", {{"dsdt", std::move(dsdt)}}}}; }

// SetPortVal events that raised the mailbox SMI.
size_t MailboxSmis(FwaccessProbe& fw) {
  size_t n = 0;
  for (const vboard::TraceEvent& e : fw.events("SetPortVal"))
    if (e.args["port"] == "0xB2" && e.args["value"] == "0x90") ++n;
  return n;
}

// Works on a copy of the variable and stores it back whole. The variable must exist and be longer
// than the offset, since neither is checked here.
void SetSetupByte(FwaccessProbe& fw, size_t offset, uint8_t value) {
  vboard::Variable setup = *fw.store().get("Setup", kSetupGuid);
  setup.data[offset] = value;
  fw.store().set(setup);
}

class RambOffset : public ::testing::TestWithParam<int> {};

TEST_P(RambOffset, ValueFollowsTheNameAndItsPrefixByte) {
  // Two hex digits make one byte, so a parameter of 3 gives "AAAAAA" and 0 gives no padding. The
  // odd counts, 0x101 among them, move the name to an odd offset.
  const std::string before(size_t(2 * GetParam()), 'A');  // GetParam() bytes of 0xAA
  FwaccessProbe fw(Dsdt({{"aml_before", before}, {"names", json::array({RambName()})}}));
  // A known byte in the store makes the answer below proof of a full round trip, because a failed
  // exchange would give 0.
  SetSetupByte(fw, 2, 0x5A);
  EXPECT_EQ(fw.FindMailbox(), kMailbox);
  EXPECT_EQ(fw.MailboxGetVariable(u"Setup", kSetupGuid, 2, 1), 0x5Au);
  EXPECT_EQ(fw.open_mappings(), 0u);
}

INSTANTIATE_TEST_SUITE_P(AmlBeforeTheName, RambOffset, ::testing::Values(0, 1, 3, 7, 0x101));

struct NoMailboxCase {
  const char* name;
  json patch;
};

class NoMailbox : public ::testing::TestWithParam<NoMailboxCase> {};

TEST_P(NoMailbox, GetAnswers0AndNothingIsSent) {
  FwaccessProbe fw(GetParam().patch);
  SetSetupByte(fw, 2, 0x5A);
  EXPECT_EQ(fw.FindMailbox(), kNotFound);
  EXPECT_EQ(fw.MailboxGetVariable(u"Setup", kSetupGuid, 2, 1), 0u);
  // The set has no result to check, so the store is inspected: the byte must still be 0x5A and not
  // 0x77.
  fw.MailboxSetVariable(u"Setup", kSetupGuid, 2, 1, 0x77);
  EXPECT_EQ(fw.store().get("Setup", kSetupGuid)->data[2], 0x5A);
  EXPECT_EQ(MailboxSmis(fw), 0u);
  // Each of these lookups gives up at a different point, and each early exit must still release
  // what it has mapped, once and no more.
  EXPECT_EQ(fw.open_mappings(), 0u);
  EXPECT_EQ(fw.unmap_errors(), 0u);
}

// The rows break the lookup at successive steps: the name itself, its value, the table lengths,
// the table address and the first mapping. The text in each row becomes part of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Boards, NoMailbox,
    ::testing::Values(
        NoMailboxCase{"no_ramb_name", Dsdt({{"names", json::array()}})},
        NoMailboxCase{"ramb_value_0", Dsdt({{"names", json::array({RambName("0")})}})},
        // The table ends three bytes into the value; what follows it is not the firmware's word.
        NoMailboxCase{"ramb_too_close_to_the_end",
                      Dsdt({{"names", json::array()}, {"aml_after", "08 52414D42 0C 0000E0"}})},
        NoMailboxCase{"ramb_past_the_dsdt_length",
                      {{"acpi", {{"dsdt", {{"names", json::array({RambName()})}}}, {"tables", {{"dsdt", {{"length", 44}}}}}}}}},
        NoMailboxCase{"dsdt_length_shorter_than_its_header", {{"acpi", {{"tables", {{"dsdt", {{"length", 35}}}}}}}}},
        NoMailboxCase{"dsdt_length_past_its_memory", {{"acpi", {{"tables", {{"dsdt", {{"length", "0x10000000"}}}}}}}}},
        NoMailboxCase{"fadt_too_short_for_smi_cmd", {{"acpi", {{"tables", {{"fadt", {{"length", 48}}}}}}}}},
        NoMailboxCase{"dsdt_address_unmapped", {{"acpi", {{"fadt", {{"dsdt", "0xF0000000"}}}}}}},
        NoMailboxCase{"bios_area_unmappable",
                      {{"faults", json::array({{{"op", "MapPhysToLin"}, {"address", "0xE0000"}}})}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mailbox, GetRequestCarriesOnlyGuidAndNameAfterItsHeader) {
  FwaccessProbe fw;
  SetSetupByte(fw, 2, 0x5A);
  // Fills the area with 0xFF first, so that a byte the request fails to write shows up as 0xFF
  // instead of passing for a zero.
  std::vector<uint8_t> garbage(300, 0xFF);
  fw.board().memory().write(kMailbox, garbage.data(), garbage.size());

  EXPECT_EQ(fw.MailboxGetVariable(u"Setup", kSetupGuid, 2, 1), 0x5Au);

  std::vector<uint8_t> box(300);
  fw.board().memory().read(kMailbox, box.data(), box.size());
  // 272 bytes are 16 of header, 16 of GUID and 240 for the name. Starting from zeros also covers
  // the unused part of the name area.
  std::vector<uint8_t> expected(272, 0);
  const uint32_t header[4] = {2, 1, 0x5A /* the firmware's answer */, 0x80000006};
  std::memcpy(expected.data(), header, 16);
  std::memcpy(expected.data() + 16, kSetupGuid.data(), 16);
  const char16_t name[] = u"Setup";
  // Copies the five units of "Setup", 10 bytes, without the terminator, which the zeroed buffer
  // already supplies.
  std::memcpy(expected.data() + 32, name, 10);
  EXPECT_EQ(std::vector<uint8_t>(box.begin(), box.begin() + 272), expected);
  EXPECT_EQ(box[272], 0xFF) << "nothing beyond the 272-byte request is written";
}

TEST(Mailbox, NameLongerThanTheRequestHoldsIsNotSent) {
  FwaccessProbe fw;
  // The name area holds 240 bytes, or 120 units, and one is needed for the terminator. So 119
  // letters just fit and 120 do not.
  const std::u16string longest(119, u'N'), too_long(120, u'N');
  fw.board().trace().clear();
  EXPECT_EQ(fw.MailboxGetVariable(too_long, kSetupGuid, 0, 1), 0u);
  fw.MailboxSetVariable(too_long, kSetupGuid, 0, 1, 1);
  EXPECT_TRUE(fw.events("MapPhysToLin").empty());

  EXPECT_EQ(fw.MailboxGetVariable(longest, kSetupGuid, 0, 1), 0u) << "sent, and the firmware knows no such variable";
  std::vector<uint8_t> name_area(240);
  fw.board().memory().read(kMailbox + 32, name_area.data(), name_area.size());
  // The last of the 119 letters has index 118 and lies at bytes 236 and 237, low byte first. Bytes
  // 238 and 239 are the terminator.
  EXPECT_EQ(name_area[237], 0);
  EXPECT_EQ(name_area[236], 'N');
  EXPECT_EQ(name_area[238], 0);
  EXPECT_EQ(name_area[239], 0);
  // Two gets and one set were made, but only the get with the 119-letter name may raise the SMI.
  EXPECT_EQ(MailboxSmis(fw), 1u);
}

TEST(Mailbox, WithoutSmiCommandPortTheRequestComesBackUnanswered) {
  FwaccessProbe fw(json{{"acpi", {{"fadt", {{"smi_cmd", 0}}}}}});
  SetSetupByte(fw, 2, 0x5A);
  EXPECT_EQ(fw.MailboxGetVariable(u"Setup", kSetupGuid, 2, 1), 0u);
  EXPECT_TRUE(fw.events("SetPortVal").empty());
  EXPECT_EQ(fw.events("MapPhysToLin").back().args["address"], "0x7FE00000") << "written, not read back";
  // With no port cached the lookup runs again on the next exchange (from the cached RSDT).
  fw.board().trace().clear();
  fw.MailboxGetVariable(u"Setup", kSetupGuid, 2, 1);
  EXPECT_EQ(fw.events("MapPhysToLin").front().args["address"], vboard::HexText(fw.acpi().table_address("rsdt")));
  EXPECT_EQ(fw.open_mappings(), 0u);
}

// The first call does the lookup. After that an exchange needs two mappings, one to write the
// request and one to read the answer.
TEST(Mailbox, SecondExchangeGoesStraightToTheMailbox) {
  FwaccessProbe fw;
  fw.MailboxGetVariable(u"Setup", kSetupGuid, 2, 1);
  fw.board().trace().clear();
  fw.MailboxGetVariable(u"Setup", kSetupGuid, 2, 1);
  const auto maps = fw.events("MapPhysToLin");
  ASSERT_EQ(maps.size(), 2u);
  for (const auto& m : maps) EXPECT_EQ(m.args["address"], "0x7FE00000");
  EXPECT_EQ(MailboxSmis(fw), 1u);
}

// The mailbox still holds the last exchange, another field's answer: a request that was not
// written raises no SMI and is not read back.
TEST(Mailbox, FailedWriteRaisesNoSmiAndReadsNothingBack) {
  FwaccessProbe fw;
  SetSetupByte(fw, 2, 0x5A);
  ASSERT_EQ(fw.MailboxGetVariable(u"Setup", kSetupGuid, 2, 1), 0x5Au);  // lookup done
  fw.board().faults().add(vboard::Faults::parse({{"op", "MapPhysToLin"}, {"address", "0x7FE00000"}, {"count", 1}}));
  fw.board().trace().clear();
  bool reached = true;
  EXPECT_EQ(fw.MailboxGetVariable(u"Setup", kSetupGuid, 0xD11, 1, &reached), 0u);
  EXPECT_FALSE(reached);
  EXPECT_EQ(MailboxSmis(fw), 0u);
  EXPECT_EQ(fw.events("MapPhysToLin").size(), 1u) << "only the write's mapping, which failed";
  EXPECT_EQ(fw.open_mappings(), 0u);
  EXPECT_EQ(fw.MailboxGetVariable(u"Setup", kSetupGuid, 2, 1, &reached), 0x5Au);
  EXPECT_TRUE(reached);
}

// The FADT's 127 bytes that give the SMI command port and the DSDT: a mapping that fails
// there is no mailbox this time, and the lookup runs again on the next exchange.
TEST(Mailbox, FadtThatCannotBeMappedIsNoMailboxUntilTheNextLookup) {
  FwaccessProbe fw;
  const std::string fadt = vboard::HexText(fw.acpi().table_address("fadt"));
  // The table walk maps the FADT's 36-byte header first; the rule counts that mapping.
  fw.board().faults().add(
      vboard::Faults::parse({{"op", "MapPhysToLin"}, {"address", fadt}, {"nth", 2}, {"count", 1}}));
  fw.board().trace().clear();
  EXPECT_EQ(fw.FindMailbox(), kNotFound);
  bool failed_127 = false;
  for (const vboard::TraceEvent& e : fw.events("MapPhysToLin"))
    failed_127 = failed_127 || (e.args["address"] == fadt && e.args["length"] == 127 && e.result == "0x0");
  EXPECT_TRUE(failed_127) << "the FADT's 127-byte mapping was the one that failed";
  EXPECT_EQ(fw.cache().smi_command_port, 0u);
  EXPECT_EQ(fw.open_mappings(), 0u);
  EXPECT_EQ(fw.FindMailbox(), kMailbox);
  EXPECT_EQ(fw.cache().smi_command_port, 0xB2u);
}

TEST(Mailbox, SetStoresTheFieldsSizeAndReadsNothingBack) {
  FwaccessProbe fw;
  // Gets the lookup out of the way, so that the mapping counted below belongs to the set alone.
  fw.MailboxGetVariable(u"Setup", kSetupGuid, 0, 1);  // lookup done
  fw.board().trace().clear();
  // The low two bytes of 0x123ABCD are stored low byte first: 0xCD at 0x50 and 0xAB at 0x51.
  fw.MailboxSetVariable(u"Setup", kSetupGuid, 0x50, 2, 0x123ABCD);
  const std::vector<uint8_t> data = fw.store().get("Setup", kSetupGuid)->data;
  EXPECT_EQ(data[0x50], 0xCD);
  EXPECT_EQ(data[0x51], 0xAB);
  EXPECT_EQ(data[0x52], 0x00) << "two bytes, the rest of the value is not stored";
  // A single mapping, for the write. A get would need a second one to fetch its answer.
  EXPECT_EQ(fw.events("MapPhysToLin").size(), 1u);
  EXPECT_EQ(MailboxSmis(fw), 1u);
}

// The window is 0x10000 bytes. Offset 0xFFF8 with 8 bytes ends exactly at its end, and a ninth
// byte is refused. The last read asks for 2 bytes at 0xFFFFFFFF, where a 32-bit sum wraps to 1, so
// the bounds check must not rely on offset plus length alone.
TEST(Mailbox, RecordCopiesStayInsideTheWindow) {
  FwaccessProbe fw;
  std::vector<uint8_t> record(0x10000, 0x3C);
  EXPECT_EQ(fw.WriteMailbox(record.data(), 0xFFF8, 8), 1u);
  uint8_t last = 0;
  fw.board().memory().read(kMailbox + 0xFFFF, &last, 1);
  EXPECT_EQ(last, 0x3C);
  EXPECT_EQ(fw.WriteMailbox(record.data(), 0xFFF8, 9), 0u);
  EXPECT_EQ(fw.ReadMailbox(record.data(), 0x10000, 1), 0u);
  // The range is refused before either side is touched.
  EXPECT_EQ(fw.ReadMailbox(nullptr, 0xFFFFFFFF, 2), 0u);
  EXPECT_EQ(fw.open_mappings(), 0u);
}

}  // namespace
