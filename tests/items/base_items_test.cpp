// The base item classes on their own: group, constant and variable items.
#include "items/framework/base_items.h"

#include <gtest/gtest.h>

namespace {

// Value-initialises the record first, so the name is null and the fields not set here are zero.
ITEM_INFO Info(uint32_t id, uint32_t default_value = 0) {
  ITEM_INFO info = {};
  info.id = id;
  info.default_value = default_value;
  return info;
}

// A variable item over a plain word, counting store accesses; `reachable` false makes the
// store unreachable, `kept_bits` is what of a value it keeps.
class WordItem : public C_VARIABLE_ITEM {
 public:
  WordItem(const ITEM_INFO& info, uint32_t stored, uint32_t kept_bits = 0xFFFFFFFF)
      : C_VARIABLE_ITEM(info, kept_bits), stored_(stored), kept_bits_(kept_bits) {}
  bool ReadValue(uint32_t* out) override {
    ++reads;
    *out = stored_;
    return reachable;
  }
  bool WriteValue(uint32_t value) override {
    ++writes;
    if (reachable) stored_ = value & kept_bits_;
    return reachable;
  }
  uint32_t stored_;
  uint32_t kept_bits_;
  bool reachable = true;
  int reads = 0, writes = 0;
};

// Starts with the invalid status, so any other status seen after a call was written by the item
// itself.
ITEM_STATUS Record(uint32_t value = 0, uint32_t operation = 0) {
  ITEM_STATUS s = {};
  s.status = ITEM_STATUS_INVALID;
  s.value = value;
  s.operation = operation;
  return s;
}

TEST(BaseItems, GroupItemAnswersItsDefaultAndRefusesSet) {
  C_GROUP_ITEM group(Info(0x0B0600A0, 3));
  ITEM_STATUS s = Record();
  group.GetItem(&s);
  EXPECT_EQ(s.status, ITEM_STATUS_OK);
  EXPECT_EQ(s.value, 3u);
  // A refused set must leave the record's value alone: 9 goes in and 9 comes back, not the default
  // 3.
  s = Record(9, ITEM_OP_SAVE);
  group.SetItem(&s);
  EXPECT_EQ(s.status, ITEM_STATUS_UNSUPPORTED);
  EXPECT_EQ(s.value, 9u);
}

TEST(BaseItems, PlainItemSupportsNothingAndCopiesItsDescriptor) {
  ITEM_INFO info = Info(0x00060001, 5);
  info.name = "x";
  info.count = 2;
  C_ITEM item(info);
  ITEM_STATUS s = Record();
  item.GetItem(&s);
  EXPECT_EQ(s.status, ITEM_STATUS_UNSUPPORTED);
  ITEM_INFO out = {};
  item.GetItemInfo(&out);
  EXPECT_EQ(out.id, info.id);
  EXPECT_STREQ(out.name, "x");
  EXPECT_EQ(out.count, 2u);
}

// The stored word equals the default 4, so the answer carries the default bit on top of OK. The
// second GetItem still answers 4 after the word has changed to 5, and the read count stays at 1.
TEST(VariableItem, ReadsOnceAndAnswersDefaultWithStatus21) {
  WordItem item(Info(1, 4), 4);
  ITEM_STATUS s = Record();
  item.GetItem(&s);
  EXPECT_EQ(s.status, ITEM_STATUS_OK | ITEM_STATUS_DEFAULT);
  EXPECT_EQ(s.value, 4u);
  item.stored_ = 5;  // the cache is never invalidated by the store
  s = Record();
  item.GetItem(&s);
  EXPECT_EQ(s.status, 0x21);
  EXPECT_EQ(s.value, 4u);
  EXPECT_EQ(item.reads, 1);
}

TEST(VariableItem, NonDefaultValueAnswersOk) {
  WordItem item(Info(1, 4), 6);
  ITEM_STATUS s = Record();
  item.GetItem(&s);
  EXPECT_EQ(s.status, ITEM_STATUS_OK);
  EXPECT_EQ(s.value, 6u);
}

// All ones doubles as the mark of an empty cache, so this value can never be held there: three
// GetItem calls cost three reads.
TEST(VariableItem, AStoredAllOnesIsReadAgainEveryTime) {
  WordItem item(Info(1), 0xFFFFFFFF);
  for (int i = 0; i < 3; ++i) {
    ITEM_STATUS s = Record();
    item.GetItem(&s);
    EXPECT_EQ(s.value, 0xFFFFFFFFu);
  }
  EXPECT_EQ(item.reads, 3);
}

// An operation without the save bit is still answered with OK, but the 7 is dropped and the later
// GetItem reads the old 2.
TEST(VariableItem, SetWithoutSaveTouchesNeitherCacheNorStore) {
  for (uint32_t op : {0u, ITEM_OP_APPLY}) {
    WordItem item(Info(1), 2);
    ITEM_STATUS s = Record(7, op);
    item.SetItem(&s);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(item.writes, 0);
    s = Record();
    item.GetItem(&s);
    EXPECT_EQ(s.value, 2u) << "operation " << op;
  }
}

TEST(VariableItem, SaveWritesThroughAndFillsTheCache) {
  WordItem item(Info(1), 2);
  ITEM_STATUS s = Record(3, ITEM_OP_SAVE | ITEM_OP_APPLY);
  item.SetItem(&s);
  EXPECT_EQ(s.status, ITEM_STATUS_OK);
  EXPECT_EQ(item.stored_, 3u);
  s = Record();
  item.GetItem(&s);
  EXPECT_EQ(s.value, 3u);
  EXPECT_EQ(item.reads, 0);  // answered from the cache
}

// An unreachable store is no value: status 0 with value 0, and the cache stays unread so
// that the next GetItem asks the store again.
TEST(VariableItem, AReadThatDidNotReachTheStoreAnswersFailedAndCachesNothing) {
  WordItem item(Info(1, 0), 6);
  item.reachable = false;
  ITEM_STATUS s = Record(9);
  item.GetItem(&s);
  EXPECT_EQ(s.status, ITEM_STATUS_FAILED);
  EXPECT_EQ(s.value, 0u);
  item.reachable = true;
  s = Record();
  item.GetItem(&s);
  EXPECT_EQ(s.status, ITEM_STATUS_OK);
  EXPECT_EQ(s.value, 6u);
  EXPECT_EQ(item.reads, 2);
}

TEST(VariableItem, SaveCachesWhatTheStoreKeeps) {
  WordItem item(Info(1), 2, 0xFF);
  ITEM_STATUS s = Record(0x1FF, ITEM_OP_SAVE);
  item.SetItem(&s);
  EXPECT_EQ(s.status, ITEM_STATUS_OK);
  EXPECT_EQ(item.stored_, 0xFFu);
  s = Record();
  item.GetItem(&s);
  EXPECT_EQ(s.value, 0xFFu);
  EXPECT_EQ(item.reads, 0);
}

// Without an override of ReadValue the value is all ones. That differs from the default 0, so the
// status is plain OK without the default bit.
TEST(VariableItem, BaseStoreReadsAllOnes) {
  C_VARIABLE_ITEM item(Info(1, 0));
  ITEM_STATUS s = Record();
  item.GetItem(&s);
  EXPECT_EQ(s.status, ITEM_STATUS_OK);
  EXPECT_EQ(s.value, 0xFFFFFFFFu);
}

}  // namespace
