// The turbo-profile item, which never reaches the host (TurboProfileHidden is 1 from load
// on), compiled into the test with recording items in place of the group's slots.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "board_setup.h"
#include "items/settings/power_items.h"

// Tests C_TURBO_PROFILE without the plug-in by defining here the two outside names it is linked
// with, this flag and PowerGroupItem. PowerGroupItem hands out recording items by id, and the
// tests read back what was saved through them. The flag and the recorders are shared by the tests,
// so a test sets or clears them before it relies on them.
uint8_t TurboProfileHidden = 1;

namespace {

struct Saved {
  uint32_t value, operation;
};

class RecordingItem : public C_ITEM {
 public:
  RecordingItem() : C_ITEM(ITEM_INFO{}) {}
  void SetItem(ITEM_STATUS* status) override {
    saves.push_back({status->value, status->operation});
    status->status = ITEM_STATUS_OK;
  }
  std::vector<Saved> saves;
};

// References into a std::map survive later insertions, so a pointer handed out by PowerGroupItem
// holds until Items().clear().
std::map<uint32_t, RecordingItem>& Items() {
  static std::map<uint32_t, RecordingItem> items;
  return items;
}

ITEM_INFO Info() {
  ITEM_INFO info{};
  info.id = 0x0B060024;
  info.step = 1;
  info.count = 3;
  return info;
}

}  // namespace

// Stands outside the unnamed namespaces because the item's code must link to it. operator[]
// creates a recorder for an unknown id, so the result is not null.
C_ITEM* PowerGroupItem(uint32_t id) { return &Items()[id]; }

namespace {

// The byte is 1 from load on and nothing clears it, so the item is always internal.
TEST(TurboProfile, InternalAndGetAnswersOne) {
  testsupport::OpenFreshBoard();
  ASSERT_EQ(TurboProfileHidden, 1);
  C_TURBO_PROFILE hidden(Info());
  ITEM_INFO out{};
  hidden.GetItemInfo(&out);
  EXPECT_NE(out.flags & ITEM_FLAG_INTERNAL, 0u);
  ITEM_STATUS s{};
  s.value = 7;
  hidden.GetItem(&s);
  EXPECT_EQ(s.status, ITEM_STATUS_OK);
  EXPECT_EQ(s.value, 1u);
}

TEST(TurboProfile, SaveStoresTheProfileNumberAndWhetherItIsTheDefault) {
  struct Case {
    uint32_t value, operation;
    // Lists rather than single values, so that a missing save and a repeated one both fail the
    // comparison.
    std::vector<uint32_t> number, is_default;  // values saved at OCMR 0x2F and 0x30
  } const cases[] = {
      {0x12, ITEM_OP_SAVE, {2}, {0}},
      {0, ITEM_OP_SAVE | ITEM_OP_APPLY, {0}, {1}},
      {2, ITEM_OP_APPLY, {}, {}},  // without save nothing is stored
  };
  testsupport::OpenFreshBoard();
  for (const Case& c : cases) {
    // Clearing destroys the recorders, so it comes before the item is built, in case the item
    // holds pointers to them.
    Items().clear();
    C_TURBO_PROFILE item(Info());
    ITEM_STATUS s{};
    s.value = c.value;
    s.operation = c.operation;
    item.SetItem(&s);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    std::vector<uint32_t> number, is_default;
    for (const Saved& saved : Items()[0x0B24FF00].saves) {
      number.push_back(saved.value);
      EXPECT_NE(saved.operation & ITEM_OP_SAVE, 0u);
    }
    for (const Saved& saved : Items()[0x0B24FF16].saves) is_default.push_back(saved.value);
    EXPECT_EQ(number, c.number) << c.value;
    EXPECT_EQ(is_default, c.is_default) << c.value;
  }
}

}  // namespace
