// The three pre-checks: the ME version and the BitLocker advice, the fixed yes, and the
// "AmiWrapperSetup" byte through the variable service; and the types that do not exist.
#include <gtest/gtest.h>

#include "platform/hwax/hwax.h"
#include "updater_fixtures.h"

namespace updater_test {
namespace {

constexpr const char* kBitlocker =
    "Please back up your Bitlocker recovery key and suspend Bitlocker encryption in the "
    "operating system before updating your BIOS or ME firmware.";
constexpr const char* kMeRead = "Get current ME version successfully.";

struct MeCase {
  const char* version;
  uint32_t result;
};

class MeVersion : public ::testing::TestWithParam<MeCase> {};

TEST_P(MeVersion, AdviceBelowSixteenOneThirtyTwentyThreeOhSeven) {
  UpdaterHarness flup;
  FirmwareSpec spec;
  spec.me_version = firmware::ParseMeVersion(GetParam().version);
  Install(flup, Image(spec));
  uint32_t result = 0xAA;
  EXPECT_EQ(flup.pre_check(1, &result), STATUS_SUCCESS);
  EXPECT_EQ(result, GetParam().result);
  EXPECT_EQ(flup.message(), GetParam().result ? kBitlocker : kMeRead);
  EXPECT_EQ(std::string(kBitlocker).size(), 141u);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, MeVersion,
    ::testing::Values(MeCase{"16.1.30.2306", 1}, MeCase{"16.1.30.2307", 0},
                      MeCase{"16.1.31.0", 0}, MeCase{"16.1.29.9999", 1}, MeCase{"16.0.0.0", 1},
                      MeCase{"16.0.99.65535", 1}, MeCase{"16.2.0.0", 0}, MeCase{"15.0.0.0", 0},
                      MeCase{"15.9.99.1", 0}, MeCase{"17.0.0.0", 0}, MeCase{"17.1.30.2306", 0},
                      // Field by field: a hotfix above 255 does not carry into the minor
                      // number, and a minor above 255 keeps its high bits.
                      MeCase{"16.0.287.0", 1}, MeCase{"16.0.300.0", 1},
                      MeCase{"16.0.65535.65535", 1}, MeCase{"16.1.286.0", 0},
                      MeCase{"16.256.0.0", 0}, MeCase{"16.257.29.0", 0}));

// The result is cleared even though the call fails: 0xAA goes in and 0 must come out.
TEST(MeVersion, NoManifestIsNotFoundWithTheChannelMessage) {
  UpdaterHarness flup;
  FirmwareSpec spec;
  spec.me_version.reset();
  Install(flup, Image(spec));
  uint32_t result = 0xAA;
  EXPECT_EQ(flup.pre_check(1, &result), STATUS_NOT_FOUND);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(flup.message(), "Driver shell error.");
}

// The vectors are compared whole, so the order of the commands and the absence of further ones are
// checked too.
TEST(MeVersion, ReadsTheFirst128KiBThroughTheFlashService) {
  UpdaterHarness flup;
  uint32_t result = 0;
  ASSERT_EQ(flup.pre_check(1, &result), STATUS_SUCCESS);
  EXPECT_EQ(flup.smi_commands(), (std::vector<uint8_t>{0x20, 0x21, 0x24}));
}

TEST(MeVersion, AfterACheckOnlyTheReadIsSent) {
  UpdaterHarness flup;
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  // Drops the commands the check itself sent, so that only those of the pre-check are compared.
  // Without a check before it the same call sends three commands, here just 0x21.
  flup.clear_trace();
  uint32_t result = 0;
  ASSERT_EQ(flup.pre_check(1, &result), STATUS_SUCCESS);
  EXPECT_EQ(flup.smi_commands(), std::vector<uint8_t>{0x21});
}

// The callback value of the last update or check call stays stored: a type-1 pre-check after
// it hands the record of its read request to the same callback.
std::vector<uint8_t>* g_commands = nullptr;
void BK_CDECL NoteCommand(HWAX_PROGRESS_RECORD record) { g_commands->push_back(record.bytes[16]); }

TEST(MeVersion, UsesTheCallbackTheLastCheckStored) {
  UpdaterHarness flup;
  auto capsule = CapsuleOf(Image());
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule, 0, reinterpret_cast<uintptr_t>(&NoteCommand)), STATUS_SUCCESS);
  std::vector<uint8_t> commands;
  g_commands = &commands;
  uint32_t result = 0;
  ASSERT_EQ(flup.pre_check(1, &result), STATUS_SUCCESS);
  g_commands = nullptr;
  EXPECT_EQ(commands, std::vector<uint8_t>{0x21}) << "the read, in check-only mode the only request";
}

TEST(PreCheck, TypeTwoIsAFixedYes) {
  UpdaterHarness flup;
  uint32_t result = 0;
  EXPECT_EQ(flup.pre_check(2, &result), STATUS_SUCCESS);
  EXPECT_EQ(result, 1u);
  EXPECT_TRUE(flup.board().trace().events().empty());
}

TEST(PreCheck, UnknownTypesAreBadRequestsWithResultZero) {
  // 0 and 4 lie just outside the valid types 1 to 3. Each type gets a fresh harness, so the empty
  // trace and message belong to that call alone.
  for (uint32_t type : {0u, 4u, 0xFFFFFFFFu}) {
    UpdaterHarness flup;
    uint32_t result = 0x55;
    EXPECT_EQ(flup.pre_check(type, &result), STATUS_BAD_REQUEST) << type;
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(flup.board().trace().events().empty());
    EXPECT_EQ(flup.message(), "");
  }
}

// Parsed once, on first use. The static keeps the returned reference valid for the whole run.
const vboard::Guid& WrapperGuid() {
  static const vboard::Guid guid = vboard::parse_guid("C61C31A3-CB5D-46DD-9FE5-8A82BBC72483");
  return guid;
}

// patch is passed to the harness constructor, so it shapes the board before the library is used.
struct WrapperCase {
  const char* name;
  nlohmann::json patch;
  std::vector<uint8_t> data;  // empty: no variable
  uint32_t result;
};

class WrapperSetup : public ::testing::TestWithParam<WrapperCase> {};

// The result is the byte at index 3 with the bit of value 2 cleared: 0x07 gives 0x05 and 0xFF
// gives 0xFD. Data shorter than four bytes, an absent variable and an absent service all give 0,
// still with STATUS_SUCCESS.
TEST_P(WrapperSetup, FourthByteWithBitOneCleared) {
  UpdaterHarness flup(GetParam().patch);
  auto* store = flup.board().find<vboard::VariableStoreApi>();
  // The store may be null when the variable service is not present. That is an error only for a
  // case that has data to put there; otherwise the variable is removed if there is a store at all.
  if (!GetParam().data.empty()) {
    ASSERT_NE(store, nullptr);
    store->set({"AmiWrapperSetup", WrapperGuid(), 7, GetParam().data});
  } else if (store != nullptr) {
    store->remove("AmiWrapperSetup", WrapperGuid());
  }
  uint32_t result = 0xAA;
  EXPECT_EQ(flup.pre_check(3, &result), STATUS_SUCCESS);
  EXPECT_EQ(result, GetParam().result);
  // Checked for every case, including those that find no variable, so an early return must release
  // its buffers too.
  EXPECT_EQ(flup.board().memory().live_allocations(), 0u) << "the channel is closed again";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrapperSetup,
    ::testing::Values(
        WrapperCase{"byte_07", nlohmann::json::object(), {0, 0, 0, 0x07, 9}, 0x05},
        WrapperCase{"byte_ff", nlohmann::json::object(), {1, 2, 3, 0xFF}, 0xFD},
        WrapperCase{"published_buffers", DsdtNames(false, true),
                    {0, 0, 0, 0x03}, 0x01},
        WrapperCase{"allocated_buffers", DsdtNames(false, false),
                    {0, 0, 0, 0x03}, 0x01},
        WrapperCase{"shorter_than_four_bytes", nlohmann::json::object(), {0x07, 0x07}, 0},
        WrapperCase{"absent", nlohmann::json::object(), {}, 0},
        WrapperCase{"no_handler", {{"variable_service", {{"present", false}}}}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace updater_test
