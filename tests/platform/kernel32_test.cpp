// The kernel32 stand-in: virtual clock, debug capture, and finding GetSystemFirmwareTable
// only when the board's firmware provides it.
#include <gtest/gtest.h>

#include "fresh_board.h"
#include "platform/hwax/hwax_control.h"
#include "platform/kernel32/kernel32.h"

using platform_test::FreshBoard;

namespace {

// Checks the kernel32 functions against the board's virtual clock, debug capture and firmware
// table service. Time moves only through the calls themselves, so the expected tick values are
// exact and repeat on each run. Each test opens its own board first, because the functions act on
// whichever board is current.
TEST(Kernel32, SleepAdvancesTheClockAndGetTickCountStepsOneMillisecond) {
  vboard::Board& board = FreshBoard({{"clock", {{"start_ms", 1000}}}});
  EXPECT_EQ(GetTickCount(), 1000u);
  // The count is returned first and stepped afterwards: 1000 leaves the clock at 1001, and this
  // call leaves it at 1002. Sleep(50) then makes it 1052.
  EXPECT_EQ(GetTickCount(), 1001u);
  Sleep(50);
  EXPECT_EQ(GetTickCount(), 1052u);
  EXPECT_EQ(board.clock().now(), 1053u);

  // A 30 ms spin-wait on the tick count ends after the same number of calls every run.
  uint32_t start = GetTickCount(), calls = 0;
  while (GetTickCount() - start < 30) ++calls;
  // Call k returns start + k, so the 30th call ends the loop and 29 were counted.
  EXPECT_EQ(calls, 29u);
}

// The count keeps 32 bits, so one step past 0xFFFFFFFF reads as 0.
TEST(Kernel32, TickCountWrapsLikeTheRealOne) {
  FreshBoard({{"clock", {{"start_ms", "0xFFFFFFFF"}}}});
  EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu);
  EXPECT_EQ(GetTickCount(), 0u);
}

TEST(Kernel32, DebugOutputIsCapturedAndTraced) {
  vboard::Board& board = FreshBoard();
  OutputDebugStringA("to initialize item 000600A0\r\n");
  OutputDebugStringA("second\r\n");
  ASSERT_EQ(board.debug_lines().size(), 2u);
  EXPECT_EQ(board.debug_lines()[0], "to initialize item 000600A0\r\n");
  char text[64];
  // 29 + 8 characters, line ends included and the terminator not.
  EXPECT_EQ(HwaxDebugOutput(text, sizeof text), 37u);
  EXPECT_STREQ(text, "to initialize item 000600A0\r\nsecond\r\n");
  auto lines = board.trace().of("OutputDebugStringA");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].kind, "debug");
  EXPECT_EQ(lines[1].args["text"], "second\r\n");
}

// Letter case and a missing extension are accepted; a cut-off extension, another library, an empty
// name and null are not.
TEST(Kernel32, OnlyKernel32LoadsWhateverTheCase) {
  FreshBoard();
  for (const char* name : {"kernel32.dll", "KERNEL32.DLL", "Kernel32", "kernel32.dl", "user32.dll", ""})
    EXPECT_EQ(LoadLibraryA(name) != nullptr,
              std::string(name) != "kernel32.dl" && std::string(name) != "user32.dll" && *name)
        << name;
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
}

TEST(Kernel32, GetSystemFirmwareTableExistsOnlyWithTheBoardsService) {
  vboard::Board& board = FreshBoard();
  board.set_firmware_table_service(nullptr);  // a board whose firmware has no tables
  K32_MODULE k32 = LoadLibraryA("kernel32.dll");
  ASSERT_NE(k32, nullptr);
  EXPECT_EQ(GetProcAddress(k32, "GetSystemFirmwareTable"), nullptr);

  // Filled by the service below, to show that the arguments arrive unchanged and in order.
  struct Seen {
    uint32_t provider, table_id, size;
    void* buffer;
  } seen{};
  board.set_firmware_table_service([&](uint32_t provider, uint32_t table_id, void* buffer, uint32_t size) {
    seen = {provider, table_id, size, buffer};
    return 36u;
  });
  // A name that merely begins with the right one must not match.
  EXPECT_EQ(GetProcAddress(k32, "GetSystemFirmwareTableX"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "GetSystemFirmwareTable"), nullptr);
  auto get = reinterpret_cast<K32_GET_SYSTEM_FIRMWARE_TABLE>(GetProcAddress(k32, "GetSystemFirmwareTable"));
  ASSERT_NE(get, nullptr);
  char buffer[64];
  EXPECT_EQ(get(0x41435049, 0x50434146, buffer, sizeof buffer), 36u);
  EXPECT_EQ(seen.provider, 0x41435049u);
  EXPECT_EQ(seen.table_id, 0x50434146u);
  EXPECT_EQ(seen.size, 64u);
  EXPECT_EQ(seen.buffer, buffer);

  auto calls = board.trace().of("GetProcAddress");
  // Failed lookups are traced too, even the one with a null module: three failures, then the
  // success at index 3.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].result, false);
  EXPECT_EQ(calls[3].result, true);
  EXPECT_EQ(calls[3].kind, "kernel32");
}

}  // namespace
