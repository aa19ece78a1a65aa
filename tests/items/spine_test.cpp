// The spine with a test catalogue: the entry runs the twelve chain heads in order, the
// public and internal initialisers log and register as they must, descriptors are read back
// after construction, catalogue arguments reach constructors, the callbacks are distinct
// per item and read their slot at call time, and the wrappers log the invalid-status lines.
//
// The framework is compiled into this test; the chain heads of the item groups are defined
// here, so group 0x00 is the real one and group 0x03 holds the test catalogue.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "board_setup.h"
#include "item_host.h"
#include "items/framework/entry.h"
#include "items/framework/groups.h"
#include "items/framework/info_items.h"
#include "items/framework/item_arena.h"
#include "items/framework/setup_variable_item.h"
#include "platform/zorva/zorva.h"

namespace {

// Each chain head defined below appends its name here when it is called. The vector outlives a
// single test, so the fixture clears it in SetUp.
std::vector<std::string> g_heads_run;

// Marks itself internal, as an item whose hardware is missing does.
class C_SELF_HIDING_ITEM : public C_CONST_ITEM {
 public:
  // The flag is added after the base constructor has run, so the row itself looks public. The
  // initialiser can only learn of it by checking the flags once the object is built.
  C_SELF_HIDING_ITEM(const ITEM_INFO& info, const Args& constant) : C_CONST_ITEM(info, constant) {
    info_.flags |= ITEM_FLAG_INTERNAL;
  }
};

// Gives no answer.
class C_SILENT_ITEM : public C_ITEM {
 public:
  using C_ITEM::C_ITEM;
  // Writes nothing, so whatever status the record held before the call is still there afterwards.
  // This is the case the wrappers have to report.
  void GetItem(ITEM_STATUS*) override {}
  void SetItem(ITEM_STATUS*) override {}
};

// Adjusts its range and attributes from what it "finds".
class C_RANGE_ADJUSTING_ITEM : public C_ITEM {
 public:
  // Changes its own copy of the descriptor during construction, which shows whether the descriptor
  // is taken from the row or read back from the finished item.
  explicit C_RANGE_ADJUSTING_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
    info_.count = 7;
    info_.flags |= ITEM_FLAG_ATTR_08;
  }
};

// Answers one entry of a constexpr table its arguments point to.
struct AnswerTable {
  const uint32_t* answers;
  uint32_t pick;
};

class C_DESCRIBED_ITEM : public C_ITEM {
 public:
  using Args = AnswerTable;
  // The table is read once, here. Later GetItem calls use the stored answer and no longer need the
  // arguments.
  C_DESCRIBED_ITEM(const ITEM_INFO& info, const Args& args)
      : C_ITEM(info), answer_(args.answers[args.pick]) {}
  void GetItem(ITEM_STATUS* status) override {
    status->value = answer_;
    status->status = ITEM_STATUS_OK;
  }

 private:
  uint32_t answer_;
};

// Takes a field as the setup-variable classes do.
class C_TWO_WORD_ITEM : public C_ITEM {
 public:
  using Args = SetupField;
  // Packs both words into one value so that a single GetItem shows whether each arrived in its
  // place: size 2 and offset 0x4C give 0x24C. The shift binds tighter than the |, and offsets
  // below 0x100 do not run into the size.
  C_TWO_WORD_ITEM(const ITEM_INFO& info, const Args& field)
      : C_ITEM(info), combined_(field.size << 8 | field.offset) {}
  void GetItem(ITEM_STATUS* status) override {
    status->value = combined_;
    status->status = ITEM_STATUS_OK;
  }

 private:
  uint32_t combined_;
};

constexpr uint32_t kAnswers[] = {0x11, 0x55};

// A row takes exactly its class's argument type: anything else does not compile.
template <class T, class A>
concept RowTakes = requires(A a) { ItemRow<T>{.args = a}; };
// These checks run at compile time. The concept turns a row that would not compile into false, so
// the rejected combinations can be tested without breaking the build.
static_assert(RowTakes<C_TWO_WORD_ITEM, SetupField>);
static_assert(RowTakes<C_SELF_HIDING_ITEM, ConstValue>, "derived classes keep their base's Args");
static_assert(!RowTakes<C_TWO_WORD_ITEM, ConstValue>);
static_assert(!RowTakes<C_CONST_ITEM, SetupField>);
static_assert(!RowTakes<C_GROUP_ITEM, ConstValue>, "a class without Args takes none");
template <class T>
concept RowWithoutArgs = requires { ItemRow<T>{.id = 1}; };
static_assert(RowWithoutArgs<C_GROUP_ITEM>);
// Naming just the id is enough for a class without Args, but here it must fail to compile, so a
// forgotten argument cannot slip through as zeros.
static_assert(!RowWithoutArgs<C_TWO_WORD_ITEM>, "a class with Args needs them in its row");

}  // namespace

// The order must match the rows of kTestCatalogue, because an item is stored at the index of its
// row. A new row needs its enumerator at the same position, before kTestSlotCount.
enum TestSlot : uint32_t {
  kGroup,
  kHidden,
  kInternalRow,
  kSilent,
  kAdjusted,
  kDescribedSlot,
  kTwoWord,
  kTestSlotCount
};
// Static storage starts these pointers as null, and attaching fills them. They keep their contents
// from one test to the next, so a test that changes a slot has to put it back.
C_ITEM* TestSlots[kTestSlotCount];
C_ITEM* SensorTestSlots[1];

namespace {

// One row for each path of the spine: a plain public item, one that hides itself, an internal row,
// one that never answers, one that edits its descriptor, and two that take arguments. The internal
// row carries a name, flags and a count on purpose, to show that they are not used.
constexpr Catalogue kTestCatalogue{
    ItemRow<C_GROUP_ITEM>{.id = 0x030600A0, .flags = ITEM_FLAG_ATTR_40},
    ItemRow<C_SELF_HIDING_ITEM>{.id = 0x03060001, .name = "Hidden", .args = ConstValue{.value = 9}},
    ItemRow<C_CONST_ITEM>{.id = 0x03240002, .name = "Internal row", .flags = ITEM_FLAG_ATTR_40,
                          .count = 3, .args = ConstValue{.value = 0x77}, .internal = true},
    ItemRow<C_SILENT_ITEM>{.id = 0x03060003, .name = "Silent"},
    ItemRow<C_RANGE_ADJUSTING_ITEM>{.id = 0x03060004, .name = "Adjusted", .count = 2},
    ItemRow<C_DESCRIBED_ITEM>{.id = 0x03060005, .name = "Described",
                              .args = AnswerTable{.answers = kAnswers, .pick = 1}},
    ItemRow<C_TWO_WORD_ITEM>{.id = 0x03060006, .name = "Two words",
                             .args = SetupField{.size = 2, .offset = 0x4C}},
};

constexpr Catalogue kSensorTestCatalogue{
    ItemRow<C_GROUP_ITEM>{.id = 0x060600A0, .flags = ITEM_FLAG_ATTR_40},
};

// Stands in for groups without test items: it notes the call and returns a null initialiser, which
// registers nothing.
ItemInitializer Record(const char* head) {
  g_heads_run.push_back(head);
  return {nullptr};
}

}  // namespace

// The name is recorded before the chain is handed back, so g_heads_run shows the order in which
// the heads were called.
ItemInitializer CpuGroupChain() {
  g_heads_run.push_back("0x03");
  return ItemChain<kTestCatalogue, TestSlots>();
}
ItemInitializer FanGroupChain() { return Record("0x04"); }
ItemInitializer EmptyGroupChain4() { return Record("empty 4"); }
ItemInitializer SensorGroupChain() {
  g_heads_run.push_back("0x06");
  return ItemChain<kSensorTestCatalogue, SensorTestSlots>();
}
ItemInitializer OverclockGroupChain() { return Record("0x09"); }
ItemInitializer PowerGroupChain() { return Record("0x0B"); }
ItemInitializer GraphicsGroupChain() { return Record("0x0E"); }
ItemInitializer BootGroupChain() { return Record("0x10"); }
ItemInitializer WatchdogGroupChain() { return Record("0x11"); }
ItemInitializer EmptyGroupChain11() { return Record("empty 11"); }
ItemInitializer EmptyGroupChain12() { return Record("empty 12"); }

namespace {

class Spine : public testing::Test {
 protected:
  void SetUp() override {
    board_ = &testsupport::OpenFreshBoard();
    g_heads_run.clear();
  }
  // A failed ASSERT leaves only this helper, not the test that called it. The tests go on after
  // it, so those that follow a slot pointer check it for null first.
  void Attach() { ASSERT_EQ(BoardItemsEntry(nullptr, kReasonProcessAttach, nullptr), 1); }
  const std::vector<std::string>& lines() const { return board_->debug_lines(); }

  vboard::Board* board_ = nullptr;
  testsupport::ItemHost host_;
};

// Runs the other reasons twice, before and after an attach. The second round would catch an entry
// that runs the chains again or registers items twice.
TEST_F(Spine, ReasonsOtherThanAttachReturnOneAndDoNothing) {
  for (uint32_t reason : {0u, 2u, 3u}) EXPECT_EQ(BoardItemsEntry(nullptr, reason, nullptr), 1);
  EXPECT_TRUE(g_heads_run.empty());
  EXPECT_EQ(host_.count(), 0u);
  EXPECT_TRUE(lines().empty());
  EXPECT_TRUE(board_->trace().events().empty());

  Attach();
  const uint32_t registered = host_.count();
  const size_t logged = lines().size();
  const size_t traced = board_->trace().events().size();
  g_heads_run.clear();
  for (uint32_t reason : {0u, 2u, 3u}) EXPECT_EQ(BoardItemsEntry(nullptr, reason, nullptr), 1);
  EXPECT_TRUE(g_heads_run.empty());
  EXPECT_EQ(host_.count(), registered);
  EXPECT_EQ(lines().size(), logged);
  EXPECT_EQ(board_->trace().events().size(), traced);
}

TEST_F(Spine, GroupsRunInOrderAndItemsRegisterInChainOrder) {
  Attach();
  // Eleven names are expected for twelve heads, because the head of group 0x00 is the real one and
  // does not record itself.
  EXPECT_EQ(g_heads_run, (std::vector<std::string>{"0x03", "0x04", "empty 4", "0x06", "0x09",
                                                    "0x0B", "0x0E", "0x10", "0x11", "empty 11",
                                                    "empty 12"}));
  // Group 0x00 runs before the first recorded head; the empty group 4 between 0x04 and
  // 0x06 registers nothing.
  EXPECT_EQ(host_.ids(), (std::vector<uint32_t>{0x000600A0, 0x00060001, 0x00060008, 0x00060009,
                                                 0x00070005, 0x0006000C, 0x030600A0, 0x03060003,
                                                 0x03060004, 0x03060005, 0x03060006,
                                                 0x060600A0}));
}

TEST_F(Spine, AttachLogsEveryPublicItemAndNoInternalRow) {
  Attach();
  std::vector<std::string> expected;
  for (const char* id : {"000600A0", "00060001", "00060008", "00060009", "00070005", "0006000C",
                         "030600A0"}) {
    expected.push_back(std::string("to initialize item ") + id + "\r\n");
    expected.push_back(std::string("register item ") + id + "\r\n");
  }
  // The hidden item logs at its place in the chain, between 030600A0 and 03060003, with the
  // internal wording. The internal row 03240002 comes next in the catalogue and must leave no line
  // at all.
  expected.push_back("to initialize item 03060001\r\n");
  expected.push_back("register internal item 03060001\r\n");
  for (const char* id : {"03060003", "03060004", "03060005", "03060006", "060600A0"}) {
    expected.push_back(std::string("to initialize item ") + id + "\r\n");
    expected.push_back(std::string("register item ") + id + "\r\n");
  }
  EXPECT_EQ(lines(), expected);
}

// Being internal keeps the item away from the host but not from its slot, so other code can still
// call it through the pointer.
TEST_F(Spine, SelfMarkedInternalItemStaysInItsSlot) {
  Attach();
  EXPECT_FALSE(host_.find(0x03060001));
  ASSERT_NE(TestSlots[kHidden], nullptr);
  ITEM_STATUS s = {};
  TestSlots[kHidden]->GetItem(&s);
  EXPECT_EQ(s.status, ITEM_STATUS_OK);
  EXPECT_EQ(s.value, 9u);
}

// The row's name, flag and count of 3 must not reach the item, while its constructor argument
// must: the answer is the row's 0x77.
TEST_F(Spine, InternalRowIsBuiltFromItsIdAlone) {
  Attach();
  EXPECT_FALSE(host_.find(0x03240002));
  ASSERT_NE(TestSlots[kInternalRow], nullptr);
  ITEM_INFO info;
  TestSlots[kInternalRow]->GetItemInfo(&info);
  EXPECT_EQ(info.id, 0x03240002u);
  EXPECT_EQ(info.name, nullptr);
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(info.count, 0u);
  ITEM_STATUS s = {};
  TestSlots[kInternalRow]->GetItem(&s);
  EXPECT_EQ(s.value, 0x77u);
}

// The row says count 2 and no flags. The host must see 7 and the added attribute, so the
// descriptor is fetched from the item after its constructor has run.
TEST_F(Spine, RegisteredDescriptorIsTheOneTheConstructorLeft) {
  Attach();
  ITEM_INFO info = host_.describe(0x03060004);
  EXPECT_EQ(info.count, 7u);
  EXPECT_EQ(info.flags, ITEM_FLAG_ATTR_08);
  EXPECT_STREQ(info.name, "Adjusted");
}

TEST_F(Spine, CatalogueArgumentsReachTheConstructors) {
  Attach();
  // pick = 1 selects the second entry of kAnswers, 0x55.
  EXPECT_EQ(host_.get(0x03060005).value, 0x55u);
  EXPECT_EQ(host_.get(0x03060006).value, 0x24Cu);
}

TEST_F(Spine, WrappersLogWhenAnItemLeavesStatusInvalid) {
  Attach();
  size_t before = lines().size();
  ITEM_STATUS s = host_.get(0x03060003);
  EXPECT_EQ(s.status, ITEM_STATUS_INVALID);
  s = host_.set(0x03060003, 5, ITEM_OP_SAVE);
  EXPECT_EQ(s.status, ITEM_STATUS_INVALID);
  // The wrapper only logs. It must not repair the status or touch the value that was sent.
  EXPECT_EQ(s.value, 5u);
  host_.get(0x03060005);  // an item that answers logs nothing
  // Exactly two new lines: one for the get, one for the set, and none for the item that answered.
  ASSERT_EQ(lines().size(), before + 2);
  EXPECT_EQ(lines()[before], "item 03060003 GetItem function return invalid status\r\n");
  EXPECT_EQ(lines()[before + 1], "item 03060003 SetItem function return invalid status\r\n");
}

TEST_F(Spine, CallbacksAreDistinctAndReadTheSlotAtCallTime) {
  Attach();
  std::set<ZORVA_CALLBACK> seen;
  for (uint32_t i = 0; i < host_.count(); ++i) {
    ZORVA_CALLBACK info, get, set;
    ASSERT_TRUE(ZorvaGet(i, &info, &get, &set));
    seen.insert({info, get, set});
  }
  // The set drops duplicates, so its size reaches three per item only if no callback is shared
  // within an item or between items. With the twelve items registered here that makes 36.
  EXPECT_EQ(seen.size(), 3u * host_.count());

  const uint32_t index = *host_.find(0x03060005);
  C_ITEM* saved = TestSlots[kDescribedSlot];
  // Puts another item into the slot while the registration stays as it was. The answer changes to
  // 0x24C, so the callback looks the pointer up on each call and does not keep the one from
  // registration.
  TestSlots[kDescribedSlot] = TestSlots[kTwoWord];
  EXPECT_EQ(host_.get_at(index).value, 0x24Cu);
  // The slots are global, so the saved pointer has to go back. The last check also shows that the
  // old answer returns with it.
  TestSlots[kDescribedSlot] = saved;
  EXPECT_EQ(host_.get_at(index).value, 0x55u);
}

// Every object starts on an 8-byte boundary: a request takes its size rounded up to 8.
TEST(Arena, RoundsEachRequestUpToEightBytes) {
  const auto at = [](void* p) { return reinterpret_cast<uintptr_t>(p); };
  uint8_t* first = static_cast<uint8_t*>(ArenaAlloc(1));
  uint8_t* second = static_cast<uint8_t*>(ArenaAlloc(9));
  uint8_t* third = static_cast<uint8_t*>(ArenaAlloc(8));
  uint8_t* fourth = static_cast<uint8_t*>(ArenaAlloc(1));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(at(first) % 8, 0u);
  EXPECT_EQ(second - first, 8);
  EXPECT_EQ(third - second, 16);
  EXPECT_EQ(fourth - third, 8);
}

}  // namespace
