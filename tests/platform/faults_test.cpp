// Fault rules: by address, by the n-th call, with a count; from the profile and HwaxAddFault.
#include <gtest/gtest.h>

#include "fresh_board.h"
#include "platform/hwax/hwax.h"
#include "platform/hwax/hwax_control.h"
#include "platform/vboard/current_board.h"

using platform_test::FreshBoard;

namespace {

// Maps and unmaps; true when the mapping succeeded.
bool Maps(HWAX_PHYS address) {
  HWAX_HANDLE h = nullptr;
  void* p = MapPhysToLin(address, 4, &h);
  // Unmapped at once, so that probing an address leaves no mapping open.
  if (p) UnmapPhysicalMemory(h, p);
  return p != nullptr;
}

// Takes 16 bytes and gives them back at once, so repeated calls cannot use up the pool and a
// failure points to a fault rule.
bool Allocates() {
  HWAX_HANDLE h = nullptr;
  HWAX_PHYS a = AllocatePhysMemory(16, &h);
  if (a) FreePhysMemory(h);
  return a != 0;
}

TEST(Faults, MappingFailsAtTheRuleAddressOnlyAndIsTracedAsFailed) {
  vboard::Board& board = FreshBoard({{"faults", {{{"op", "MapPhysToLin"}, {"address", "0xE0000"}}}}});
  EXPECT_FALSE(Maps(0xE0000));
  EXPECT_FALSE(Maps(0xE0000));  // no count: every time
  // The rule compares the start address, so a mapping 4 bytes further on is untouched.
  EXPECT_TRUE(Maps(0xE0004));
  // Failed calls are traced too, which makes three events.
  auto maps = board.trace().of("MapPhysToLin");
  ASSERT_EQ(maps.size(), 3u);
  EXPECT_TRUE(maps[0].failed);
  EXPECT_TRUE(maps[0].result == "0x0");
  EXPECT_FALSE(maps[2].failed);
}

// With nth alone one call fails; with count alone failing starts at the first call. Together, nth
// 2 and count 2 fail calls 2 and 3, and call 4 works again.
TEST(Faults, NthAndCountSelectWhichCallsFail) {
  struct Case {
    nlohmann::json rule;
    std::vector<bool> outcomes;  // successive AllocatePhysMemory calls
  } cases[] = {
      {{{"op", "AllocatePhysMemory"}, {"nth", 2}}, {true, false, true, true}},
      {{{"op", "AllocatePhysMemory"}, {"nth", 2}, {"count", 2}}, {true, false, false, true}},
      {{{"op", "AllocatePhysMemory"}, {"count", 1}}, {false, true, true}},
      {{{"op", "MapPhysToLin"}, {"nth", 1}}, {true, true}},  // another op's rule
  };
  for (const Case& c : cases) {
    // A new board for each case, so that call counting starts again from 1.
    FreshBoard({{"faults", {c.rule}}});
    for (size_t i = 0; i < c.outcomes.size(); ++i)
      EXPECT_EQ(Allocates(), c.outcomes[i]) << c.rule.dump() << " call " << i + 1;
  }
}

// The mapping of 0xE0000 in between does not advance the count: the second call at 0xE0010 is the
// one that fails, and the third succeeds.
TEST(Faults, AddressAndNthTogetherCountOnlyCallsAtThatAddress) {
  FreshBoard();
  ASSERT_EQ(HwaxAddFault(R"({"op": "MapPhysToLin", "address": "0xE0010", "nth": 2})"), 1);
  EXPECT_TRUE(Maps(0xE0010));
  EXPECT_TRUE(Maps(0xE0000));
  EXPECT_FALSE(Maps(0xE0010));
  EXPECT_TRUE(Maps(0xE0010));
}

TEST(Faults, MalformedRulesAreRefusedNamingTheKey) {
  FreshBoard();
  struct Case {
    const char* rule;
    const char* message_part;
  } cases[] = {
      {R"({"op": "MapPhysToLin", "adress": 1})", "/adress: unknown key"},
      {R"({"op": "AllocatePhysMemory", "nth": 0})", "/nth: calls are counted from 1"},
      {R"({"address": 1})", "/op: missing"},
      {R"({"op": "flash.erase", "params": 3})", "/params: expected an object"},
      {R"({"op": )", "JSON syntax error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HwaxAddFault(c.rule), 0) << c.rule;
    EXPECT_NE(std::string(HwaxLastError()).find(c.message_part), std::string::npos) << HwaxLastError();
  }
  // A refused rule must leave nothing behind, not even a partly filled entry.
  EXPECT_TRUE(vboard::Current().faults().rules().empty());
}

// Such an op names a device's behaviour and not a HWAX call. It is looked up by op and address,
// and its params arrive in extra as they were written, here still the text "0x01".
TEST(Faults, DeviceRulesCarryTheirParameters) {
  vboard::Board& board = FreshBoard(
      {{"faults", {{{"op", "flash.stuck_bits"}, {"address", "0x1000"}, {"params", {{"stuck_bits", "0x01"}}}}}}});
  const vboard::FaultRule* rule = board.faults().find("flash.stuck_bits", 0x1000);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->extra["stuck_bits"], "0x01");
  EXPECT_EQ(board.faults().find("flash.stuck_bits", 0x2000), nullptr);
}

}  // namespace
