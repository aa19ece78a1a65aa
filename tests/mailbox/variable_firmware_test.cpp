// The board firmware behind the mailbox: what it answers for requests it cannot carry out,
// and the variable store it works on, kept in the board's state directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fwaccess_probe.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/profile_source.h"
#include "platform/vboard/state_dir.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/setup_guid.h"

namespace {

using fwtest::FwaccessProbe;
using nlohmann::json;

using boardkit_test::kSetupGuid;
// Checks the firmware side of the variable mailbox and the store behind it. Refused requests go
// through the mailbox and are judged by the store's contents and the traced outcome. The remaining
// tests use the store directly: the built-in board must hold variables long enough for the fields
// used, and a board opened from a directory must save changes, read them back and report a damaged
// file. The current board is shared by the whole process, so the directory tests put the built-in
// profile back when they end.
const vboard::Guid kOtherGuid = vboard::parse_guid("00000000-0000-0000-0000-000000000001");

struct RequestCase {
  const char* name;
  std::u16string variable;
  vboard::Guid guid;
  uint32_t offset, size;
  // Expected result text in the trace, the same for the get and the set.
  const char* outcome;
};

class RefusedRequest : public ::testing::TestWithParam<RequestCase> {};

// A get answers 0 for a refusal, but a field that holds 0 would read the same, so the traced
// outcome is what tells the two apart.
TEST_P(RefusedRequest, ChangesNothingAndGetAnswers0) {
  const RequestCase& c = GetParam();
  FwaccessProbe fw;
  const std::vector<vboard::Variable> before = fw.store().list();
  EXPECT_EQ(fw.MailboxGetVariable(c.variable, c.guid, c.offset, c.size), 0u);
  // All bits set, so that a write that slipped through would change any byte not already 0xFF.
  fw.MailboxSetVariable(c.variable, c.guid, c.offset, c.size, 0xFFFFFFFF);
  const std::vector<vboard::Variable> after = fw.store().list();
  // The loop below pairs variables by position, so the counts must agree before it indexes both
  // lists.
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].data, before[i].data) << after[i].name;
  const auto events = fw.events("variable_mailbox");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].result, c.outcome);
  EXPECT_EQ(events[1].result, c.outcome);
}

// A field must end within the data: offset 6 with size 4 needs 10 bytes, more than OsIndications
// has. An unknown variable is one whose name and GUID do not match together, so Setup under
// another GUID is unknown too.
INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedRequest,
    ::testing::Values(RequestCase{"unknown_name", u"NoSuchVariable", kSetupGuid, 0, 1, "unknown variable"},
                      RequestCase{"other_guid", u"Setup", kOtherGuid, 0, 1, "unknown variable"},
                      RequestCase{"field_past_the_end", u"OsIndications", vboard::parse_guid("8BE4DF61-93CA-11D2-AA0D-00E098032B8C"), 6, 4, "field past the end"},
                      RequestCase{"offset_past_the_end", u"Setup", kSetupGuid, 0x1000, 1, "field past the end"},
                      RequestCase{"field_size_3", u"Setup", kSetupGuid, 0, 3, "bad field size"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VariableStore, BuiltInBoardHoldsEveryFieldTheItemsUse) {
  FwaccessProbe fw;
  struct Need {
    const char* name;
    const char* guid;
    // A field at offset 0xD10 of 2 bytes would give 0xD12; the variable may be longer but not
    // shorter.
    size_t end;  // one past the last byte an item table names
  };
  const Need needs[] = {
      {"Setup", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", 0xD12},
      {"CpuSetup", "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32", 0x383},
      {"PchSetup", "4570B7F1-ADE8-4943-8DC3-406472842384", 0x519},
      {"SaSetup", "72C5E28C-7783-43A1-8767-FAD73FCCAFA4", 0x37C},
      {"VARSTORE_OCMR_SETTINGS_NAME", "A3A3B874-7636-4182-BA1E-F52C584494E3", 0x4C1},
      {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", "A3A3B874-7636-4182-BA1E-F52C584494E3", 0x0C},
      {"VelkVFanSetupData", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", 32},
      {"VelkFanSetupFeatures", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", 2},
      {"OsIndications", "8BE4DF61-93CA-11D2-AA0D-00E098032B8C", 8},
  };
  for (const Need& n : needs) {
    const std::optional<vboard::Variable> v = fw.store().get(n.name, vboard::parse_guid(n.guid));
    ASSERT_TRUE(v) << n.name;
    EXPECT_GE(v->data.size(), n.end) << n.name;
  }
}

class StateDir : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the current board has left the directory by the time
  // the scratch directory goes.
  void TearDown() override { vboard::OpenProfile(vboard::DefaultProfile(), "built-in profile"); }
  // Must stay above dir_, whose initialiser reads its path.
  boardkit_test::ScratchDir scratch_{"boardkit-vars"};
  std::filesystem::path dir_ = scratch_.path() / "board";
};

TEST_F(StateDir, ChangesPersistAtOnceAndAreReadByTheNextRun) {
  {
    vboard::Board& board = vboard::OpenDirectory(dir_);
    vboard::VariableStoreApi& store = *board.find<vboard::VariableStoreApi>();
    // A copy: the edit below reaches the store only through set().
    vboard::Variable v = *store.get("Setup", kSetupGuid);
    v.data[2] = 1;
    store.set(v);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "variables.json")) << "saved with the change, not at exit";
    // A finished save must leave no temporary file beside the real one.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
  vboard::Board& again = vboard::OpenDirectory(dir_);
  EXPECT_EQ(again.find<vboard::VariableStoreApi>()->get("Setup", kSetupGuid)->data[2], 1);

  vboard::ResetDirectory(dir_);
  // Opened again after the reset, so the 0 comes from the directory and not from a board still in
  // memory.
  vboard::Board& reset = vboard::OpenDirectory(dir_);
  EXPECT_EQ(reset.find<vboard::VariableStoreApi>()->get("Setup", kSetupGuid)->data[2], 0) << "board reset restores the profile's";
}

TEST_F(StateDir, MalformedSavedStoreNamesTheFile) {
  // Creates the directory with good files first, so that variables.json is the one bad file in it;
  // ofstream would not create the directory.
  vboard::OpenDirectory(dir_);
  std::ofstream(dir_ / "variables.json") << R"({"version": 1, "variables": [{"name": "Setup", "guid": "nope", "data": ""}]})";
  try {
    vboard::OpenDirectory(dir_);
    FAIL() << "accepted a malformed variables.json";
  } catch (const vboard::ProfileError& e) {
    EXPECT_NE(std::string(e.what()).find("variables.json"), std::string::npos) << e.what();
    // The message also points into the JSON: index 0 is the first variable, and its guid is what
    // fails to parse.
    EXPECT_NE(std::string(e.what()).find("/variables/0/guid"), std::string::npos) << e.what();
  }
}

}  // namespace
