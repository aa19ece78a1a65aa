// The shipped plug-in, loaded fresh for every test: the attach log, the items of group 0x00
// with their descriptors and answers, the exports, unloading, and the small-arena build.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "elf_exports.h"
#include "platform/vboard/current_board.h"
#include "plugin_harness.h"

namespace {

using testsupport::PluginHarness;

// The log is read straight after construction, so the harness has loaded and attached the plug-in
// by then. The size check is an ASSERT because the two index reads below need both lines to exist.
TEST(Attach, FirstLinesAreTheGroupItemOfGroup00) {
  PluginHarness plugin;
  const std::vector<std::string>& lines = plugin.debug_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "to initialize item 000600A0\r\n");
  EXPECT_EQ(lines[1], "register item 000600A0\r\n");
}

// Holds just what differs between the six items. The other descriptor fields are the same for all
// of them and are compared with constants in the test loop.
struct InfoItem {
  uint32_t id;
  const char* name;  // null: no name
  uint32_t step, count;
  uint32_t value;  // GetItem's answer
};

// The row order is part of the expectation: row i is compared with the item at host index i and
// with the i-th pair of attach lines, so moving a row breaks the tests that index this table.
const InfoItem kGroup00[] = {
    {0x000600A0, nullptr, 0, 0, 0},
    {0x00060001, "Item flag", 0, 0, 0x40},
    {0x00060008, "Item capability", 0, 0, 0},
    {0x00060009, "Item control", 0, 0, 0},
    {0x00070005, "New CPU Installed", 1, 2, 0},
    {0x0006000C, nullptr, 0, 0, 0},
};

TEST(Attach, Group00RegistersFirstInOrderWithItsDescriptors) {
  PluginHarness plugin;
  ASSERT_GE(plugin.count(), 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    const InfoItem& want = kGroup00[i];
    SCOPED_TRACE(testsupport::HexId(want.id));
    ITEM_INFO info = plugin.describe_at(i);
    EXPECT_EQ(info.id, want.id);
    if (want.name)
      EXPECT_STREQ(info.name, want.name);
    else
      EXPECT_EQ(info.name, nullptr);
    EXPECT_EQ(info.flags, 0x40000000u);
    EXPECT_EQ(info.default_value, 0u);
    EXPECT_EQ(info.minimum, 0u);
    EXPECT_EQ(info.step, want.step);
    EXPECT_EQ(info.count, want.count);
    EXPECT_EQ(info.option_texts, nullptr);
    EXPECT_EQ(info.low_limit, 0u);
    EXPECT_EQ(info.high_limit, 0u);
  }
  // The next registration belongs to another group.
  ASSERT_GT(plugin.count(), 6u);
  EXPECT_NE(plugin.describe_at(6).id >> 24, 0u);
  // Their attach lines come first, in pairs.
  const std::vector<std::string>& lines = plugin.debug_lines();
  ASSERT_GE(lines.size(), 12u);
  for (uint32_t i = 0; i < 6; ++i) {
    std::string id = testsupport::HexId(kGroup00[i].id).substr(2);
    EXPECT_EQ(lines[2 * i], "to initialize item " + id + "\r\n");
    EXPECT_EQ(lines[2 * i + 1], "register item " + id + "\r\n");
  }
}

TEST(Attach, Group00AnswersGetAndRefusesSet) {
  PluginHarness plugin;
  for (const InfoItem& item : kGroup00) {
    SCOPED_TRACE(testsupport::HexId(item.id));
    ITEM_STATUS got = plugin.get(item.id);
    EXPECT_EQ(got.status, ITEM_STATUS_OK);
    EXPECT_EQ(got.value, item.value);
    // Both operation bits are set, so the refusal cannot come from a request that asked for
    // nothing. The value 1 must come back as it was sent.
    ITEM_STATUS set = plugin.set(item.id, 1, ITEM_OP_SAVE | ITEM_OP_APPLY);
    EXPECT_EQ(set.status, ITEM_STATUS_UNSUPPORTED);
    EXPECT_EQ(set.value, 1u);
  }
  // No item of group 0x00 complained.
  for (const std::string& line : plugin.debug_lines())
    EXPECT_EQ(line.find("return invalid status"), std::string::npos) << line;
}

TEST(Exports, MainAndItsTwoFormsDoNothing) {
  PluginHarness plugin;
  using MainFn = void (*)(uint32_t, uint32_t, uint32_t, uint32_t);
  // Counts taken after the attach, so that just the effects of the three calls are measured.
  const size_t lines = plugin.debug_lines().size();
  const size_t events = plugin.trace().events().size();
  for (const char* name : {"main", "mainA", "mainW"}) {
    auto fn = reinterpret_cast<MainFn>(plugin.symbol(name));
    ASSERT_NE(fn, nullptr) << name;
    fn(1, 2, 3, 4);
  }
  EXPECT_EQ(plugin.debug_lines().size(), lines);
  EXPECT_EQ(plugin.trace().events().size(), events);
}

TEST(Exports, ExactlyMainMainAAndMainW) {
  for (const std::string& path : {testsupport::PluginPath(), testsupport::SmallArenaPluginPath()})
    EXPECT_EQ(testsupport::ElfExportedSymbols(path),
              (std::set<std::string>{"main", "mainA", "mainW"}))
        << path;
}

TEST(Lifecycle, UnloadDoesNoDetachWorkAndReloadAttachesAfresh) {
  // Declared outside the block because they are compared after the harness, and with it the
  // plug-in, is gone.
  size_t lines, events;
  {
    PluginHarness plugin;
    EXPECT_EQ(plugin.count(), plugin.ids().size());
    lines = plugin.debug_lines().size();
    events = plugin.trace().events().size();
  }  // dlclose: the destructor calls the entry with reason 0
  // The harness no longer exists here, so the log is reached through the current board.
  EXPECT_EQ(vboard::Current().debug_lines().size(), lines);
  EXPECT_EQ(vboard::Current().trace().events().size(), events);

  PluginHarness again;
  ASSERT_GE(again.count(), 6u);
  EXPECT_EQ(again.debug_lines()[0], "to initialize item 000600A0\r\n");
  EXPECT_EQ(again.get(0x00060001).value, 0x40u);
}

// The small-arena build has room for the first items of group 0x00 only.
TEST(Arena, ExhaustionSkipsTheFailingItemAndEveryLaterOne) {
  PluginHarness plugin(nlohmann::json::object(), testsupport::SmallArenaPluginPath());
  const std::vector<std::string>& lines = plugin.debug_lines();
  std::vector<std::string> registered;
  bool exhausted = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("register item ", 0) == 0) {
      EXPECT_FALSE(exhausted) << "registered after the arena ran out: " << line;
      // "register item " is 14 characters long, so the eight id digits start at index 14.
      registered.push_back(line.substr(14, 8));
    } else if (line.rfind("to initialize item ", 0) == 0) {
      // An initialiser logs its first line before it builds the item, so a line without a register
      // line right after it marks a failed item. The short prefix "register" also accepts
      // "register internal item", which is not a failure.
      bool followed = i + 1 < lines.size() && lines[i + 1].rfind("register", 0) == 0;
      if (!followed) exhausted = true;
    }
  }
  EXPECT_TRUE(exhausted);
  ASSERT_GE(registered.size(), 1u);
  // Fewer than six keeps the kGroup00[i] lookups below in range and shows that the arena ran out
  // within group 0x00.
  ASSERT_LT(registered.size(), 6u);
  ASSERT_EQ(plugin.count(), registered.size());
  for (uint32_t i = 0; i < registered.size(); ++i) {
    EXPECT_EQ(testsupport::HexId(plugin.describe_at(i).id).substr(2), registered[i]);
    EXPECT_EQ(registered[i], testsupport::HexId(kGroup00[i].id).substr(2));
  }
  // Every initialiser still ran and logged, group 0x00's six included.
  size_t initialised = 0;
  // The comparison yields 0 or 1, so the sum counts the matching lines.
  for (const std::string& line : lines) initialised += line.rfind("to initialize item ", 0) == 0;
  EXPECT_GE(initialised, 6u);
  EXPECT_EQ(plugin.get(0x000600A0).status, ITEM_STATUS_OK);
}

}  // namespace
