// HWAX as hosts see it: the trace of every call (and turning it off), the progress
// call-back, and the control interface.
#include <gtest/gtest.h>

#include <cstring>

#include "fresh_board.h"
#include "platform/hwax/hwax.h"
#include "platform/hwax/hwax_control.h"
#include "platform/kernel32/kernel32.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/devices/spi_flash.h"

using platform_test::FreshBoard;

namespace {

// Drives the HWAX calls and the control interface the way a host program would, and checks what
// each leaves behind. Calls act on one current board, which a test replaces by opening a fresh
// one, so trace, clock and mappings start anew. Results are read back through the JSON trace, the
// board object or the control functions. Order matters: trace numbering and virtual time follow
// the sequence of calls exactly.
TEST(Hwax, TraceJsonLinesCarryEveryCallInOrder) {
  FreshBoard();
  uint32_t value = 0;
  GetPortVal(0x300, &value, 1);
  HWAX_HANDLE h = nullptr;
  void* p = MapPhysToLin(0xE0000, 0x20, &h);
  UnmapPhysicalMemory(h, p);
  // No region covers this address; the failed call still gets its place in the trace.
  MapPhysToLin(0x10000000, 4, &h);
  Sleep(3);
  // The time is taken as a call starts: Sleep(3) itself shows t 0, and the call after it shows t
  // 3.
  std::string expected =
      R"({"seq":0,"t":0,"kind":"hwax","op":"GetPortVal","args":{"port":"0x300","size":1},"result":"0xFF"})" "\n"
      R"({"seq":1,"t":0,"kind":"hwax","op":"MapPhysToLin","args":{"address":"0xE0000","length":32},"result":"0x1000"})" "\n"
      R"({"seq":2,"t":0,"kind":"hwax","op":"UnmapPhysicalMemory","args":{"handle":"0x1000"},"result":1})" "\n"
      R"({"seq":3,"t":0,"kind":"hwax","op":"MapPhysToLin","args":{"address":"0x10000000","length":4},"result":"0x0","failed":true})" "\n"
      R"({"seq":4,"t":0,"kind":"kernel32","op":"Sleep","args":{"ms":3},"result":null})" "\n";
  SetPortValReg(0x300, 0x90, 1, 1, 2, 3, 4, 5, 6, 7);
  expected +=
      R"({"seq":5,"t":3,"kind":"hwax","op":"SetPortValReg","args":{"port":"0x300","value":"0x90","size":1,)"
      R"("r0":"0x1","r1":"0x2","r2":"0x3","r3":"0x4","r4":"0x5","r5":"0x6","r6":"0x7"},"result":1})" "\n";
  // Reading the events first does not change the text.
  EXPECT_EQ(vboard::Current().trace().events().size(), 6u);
  // With no buffer the call just returns the length, which leaves out the terminator, hence the +
  // 1.
  std::vector<char> buffer(HwaxTraceJson(nullptr, 0) + 1);
  EXPECT_EQ(HwaxTraceJson(buffer.data(), buffer.size()), expected.size());
  EXPECT_EQ(std::string(buffer.data()), expected);

  char small[8];
  // A short buffer gets 7 characters and a terminator, while the return value still gives the full
  // length, so a caller can tell that text was cut.
  EXPECT_EQ(HwaxTraceJson(small, sizeof small), expected.size());
  EXPECT_STREQ(small, expected.substr(0, 7).c_str());
}

TEST(Hwax, ADisabledTraceRecordsNothingButTheBoardStillWorks) {
  vboard::Board& board = FreshBoard();
  HwaxSetTraceEnabled(0);
  HWAX_HANDLE h = nullptr;
  for (int i = 0; i < 1000; ++i) {
    void* p = MapPhysToLin(0x1000, 4, &h);  // sets h before the unmap reads it
    UnmapPhysicalMemory(h, p);
  }
  OutputDebugStringA("still captured\r\n");
  EXPECT_EQ(board.trace().size(), 0u);
  // Debug lines are stored apart from the trace, so turning that off does not lose them.
  EXPECT_EQ(board.debug_lines().size(), 1u);
  EXPECT_EQ(HwaxOpenMappings(), 0u);
  HwaxSetTraceEnabled(1);
  GetTickCount();
  Sleep(1);
  // GetTickCount leaves no event; the one counted here is the Sleep.
  EXPECT_EQ(board.trace().size(), 1u);
}

// The call-back takes no context argument, so it hands its record to the test through globals.
HWAX_PROGRESS_RECORD g_progress;
int g_progress_calls = 0;
void BK_CDECL Progress(HWAX_PROGRESS_RECORD record) {
  g_progress = record;
  ++g_progress_calls;
}

TEST(Hwax, Seg32CallbackCallsTheToolWithTheRecord) {
  vboard::Board& board = FreshBoard();
  HWAX_PROGRESS_RECORD record{};
  // Seventeen distinct bytes, 0xA0 to 0xB0, so a lost or shifted byte would show.
  for (int i = 0; i < 17; ++i) record.bytes[i] = static_cast<uint8_t>(0xA0 + i);
  g_progress_calls = 0;
  SEG32_CALLBACK(reinterpret_cast<uintptr_t>(&Progress), record);
  SEG32_CALLBACK(0, record);  // no call-back given: nothing to call
  EXPECT_EQ(g_progress_calls, 1);
  EXPECT_EQ(std::memcmp(g_progress.bytes, record.bytes, 17), 0);
  auto calls = board.trace().of("SEG32_CALLBACK");
  // The call with a null address is traced as well, with result false.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args["record"], "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0");
  EXPECT_EQ(calls[1].result, false);
}

TEST(Hwax, ControlInterfaceOpensProfilesAndReportsErrors) {
  ASSERT_EQ(HwaxOpenProfile(R"({"version": 1, "msrs": {"0x10": 5}})"), 1);
  uint32_t halves[2] = {};
  HWAX_ReadMSR(0x10, halves);
  // The first half is the low 32 bits of the register.
  EXPECT_EQ(halves[0], 5u);
  HWAX_HANDLE h = nullptr;
  EXPECT_EQ(MapPhysToLin(0x1000, 4, &h), nullptr);  // a minimal profile has no memory regions

  // A refused profile leaves the board opened above current; the reset further down still brings
  // back its value 5.
  EXPECT_EQ(HwaxOpenProfile(R"({"version": 1, "mrs": {}})"), 0);
  EXPECT_STREQ(HwaxLastError(), "profile: /mrs: unknown key");
  EXPECT_EQ(HwaxOpenBoard(""), 0);

  // Reset puts an in-memory board back to its profile.
  halves[0] = 9;
  HWAX_WriteMSR(0x10, halves);
  ASSERT_EQ(HwaxResetBoard(), 1);
  HWAX_ReadMSR(0x10, halves);
  EXPECT_EQ(halves[0], 5u);
  // The reset also empties the trace, so it holds just the read that followed.
  EXPECT_EQ(vboard::Current().trace().size(), 1u);
}

// A flash tool's view of the chip: the chip's own bytes, no copy, following later writes.
TEST(Hwax, FlashViewIsTheChipAsItStandsAndFollowsItsWrites) {
  FreshBoard();
  uint32_t size = 0;
  const auto* view = static_cast<const uint8_t*>(HwaxMapFlash(&size));
  ASSERT_NE(view, nullptr) << HwaxLastError();
  // 16 MiB, though the test profile has no flash section.
  ASSERT_EQ(size, 16u << 20);
  std::vector<uint8_t> copy(size);
  ASSERT_EQ(HwaxReadFlash(0, copy.data(), size), 1);
  EXPECT_EQ(std::memcmp(view, copy.data(), size), 0);

  vboard::SpiFlash* flash = vboard::Current().find<vboard::SpiFlash>();
  ASSERT_NE(flash, nullptr);
  const uint8_t zero[4] = {};
  // Erasing sets the sector to 0xFF and programming then clears bits. The view was taken before
  // both, so seeing them proves that it is not a snapshot.
  ASSERT_TRUE(flash->erase_sector(0x600000));
  ASSERT_TRUE(flash->program(0x600010, zero, sizeof zero));
  EXPECT_EQ(view[0x600000], 0xFF);
  EXPECT_EQ(view[0x600010], 0x00);
  HwaxUnmapFlash(view);
  HwaxUnmapFlash(view);  // ending a view twice, or one never given, does nothing
  HwaxUnmapFlash(nullptr);
}

}  // namespace
