// The delay, the voltage conversions, the mailbox request images and the mailbox protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board_setup.h"
#include "items/cpu/oc_mailbox.h"
#include "items/cpu/voltage_units.h"
#include "items/hardware/access_status.h"
#include "items/hardware/delay.h"

namespace {

using nlohmann::json;

// Checks the mailbox code from the bottom up: the millisecond delay, the unit conversions, the
// eight-byte request images, then whole transactions against the virtual processor. The functions
// are called directly, without loading the plug-in, so faults can be part of the board from the
// start. The conversions feed the images, and the transactions depend on the delay for poll
// spacing and for the gap between read-backs. Out values start as marker numbers such as 0xC0DE,
// which shows when a failed call leaves them untouched.
TEST(DelayMs, SpinsOnTheVirtualClockPastTheWrap) {
  // The second start lies 16 ms before a 32-bit millisecond count wraps, so the 32 ms delay
  // crosses it. An end time compared directly with the wrapped count would finish too early or
  // hang.
  for (uint64_t start : {uint64_t{0}, uint64_t{0xFFFFFFF0}}) {
    vboard::Board& b = testsupport::OpenFreshBoard({{"clock", {{"start_ms", start}}}});
    DelayMs(32);
    const uint64_t elapsed = b.clock().now() - start;
    EXPECT_GT(elapsed, 32u) << "start " << start;
    EXPECT_LT(elapsed, 40u) << "start " << start;
  }
}

struct TargetCase {
  uint32_t in;
  uint32_t direction;
  uint32_t out;
};

// Direction 0 turns millivolts into units of 1/1024 V, direction 1 turns them back, both rounded
// to nearest. 1200 mV is 1228.8, so 1229, and 1229 returns as 1200. The field has 12 bits: 4095 mV
// would be 4193 units and is held at 0xFFF.
TEST(ConvertVoltageTarget, RoundsBothWaysAndLimitsTheField) {
  const TargetCase cases[] = {
      {1000, 0, 0x400}, {0x400, 1, 1000}, {250, 0, 256},   {1920, 0, 0x7AE}, {0, 0, 0},
      {0, 1, 0},        {4095, 0, 0xFFF}, {9000, 0, 0xFFF}, {0xFFF, 1, 3999}, {1, 0, 1},
      {1, 1, 1},        {1200, 0, 1229},  {1229, 1, 1200},
  };
  for (const TargetCase& c : cases) {
    uint32_t out = 0xDEAD;
    ConvertVoltageTarget(c.in, &out, c.direction);
    EXPECT_EQ(out, c.out) << c.in << " direction " << c.direction;
  }
  uint32_t out = 0xDEAD;
  ConvertVoltageTarget(1000, &out, 2);
  EXPECT_EQ(out, 0xDEADu) << "another direction leaves the out value";
}

struct OffsetCase {
  int32_t in;
  uint32_t direction;
  int32_t out;
};

// Encoding returns a signed number, limited to -1024..1023, not the masked field: -50 mV gives
// -51. Decoding takes the raw 11 bits: 0x7CD is 1997, less 2048 is -51, which rounds to -50 mV.
TEST(ConvertVoltageOffset, ElevenBitTwosComplementBothWays) {
  const OffsetCase cases[] = {
      {-999, 0, -1023}, {0x401, 1, -999}, {999, 0, 1023},   {0x3FF, 1, 999},  {100, 0, 102},
      {0x66, 1, 100},   {0, 0, 0},        {0, 1, 0},        {-50, 0, -51},    {0x7CD, 1, -50},
      {1500, 0, 1023},  {-1500, 0, -1024}, {0x7FF, 1, -1},  {-1, 0, -1},     {0x400, 1, -1000},
      {-1000, 0, -1024},
  };
  for (const OffsetCase& c : cases) {
    int32_t out = 0x5EAD;
    ConvertVoltageOffset(c.in, &out, c.direction);
    EXPECT_EQ(out, c.out) << c.in << " direction " << c.direction;
  }
  int32_t out = 0x5EAD;
  ConvertVoltageOffset(100, &out, 7);
  EXPECT_EQ(out, 0) << "another direction gives 0";
}

std::vector<uint8_t> Image(const auto& record, uint32_t command) {
  uint8_t image[8];
  // The 0xCC fill exposes bytes the builder fails to write, since the expected images are zero
  // wherever nothing belongs.
  std::memset(image, 0xCC, sizeof image);
  BuildOcCommand(record, image, command);
  // Two pointers select the vector's range constructor, so this copies the eight bytes.
  return {image, image + 8};
}

TEST(BuildOcCommand, LaysOutDataCommandAndParameters) {
  OcCapabilities caps{};
  caps.DomainId = 2;
  EXPECT_EQ(Image(caps, 0x01), (std::vector<uint8_t>{0, 0, 0, 0, 0x01, 2, 0, 0}));

  VfItem vf{};
  vf.DomainId = 4;
  vf.SubIndex = 1;
  EXPECT_EQ(Image(vf, 0x10), (std::vector<uint8_t>{0, 0, 0, 0, 0x10, 4, 1, 0}));
  // ratio 0x2A, 1200 mV = 1229 units (0x4CD), mode 1, -50 mV = -51 units (0x7CD).
  vf.VfSettings = {0x2A, 1, 1200, -50};
  // Ratio in bits 0-7, target in 8-19, mode in 20, offset in 21-31. The result is 0xF9B4CD2A,
  // stored low byte first as 2A CD B4 F9.
  const uint32_t data = 0x2A | 0x4CD << 8 | 1 << 20 | 0x7CDu << 21;
  EXPECT_EQ(Image(vf, 0x11), (std::vector<uint8_t>{uint8_t(data), uint8_t(data >> 8), uint8_t(data >> 16),
                                                   uint8_t(data >> 24), 0x11, 4, 1, 0}));
  vf.VfSettings.VoltageTargetMode = 3;  // only bit 0 is the mode
  EXPECT_EQ(Image(vf, 0x11)[2] & 0x10, 0x10);
  EXPECT_EQ(Image(vf, 0x11)[2] & 0x20, 0x20) << "bit 21 belongs to the offset";

  FivrConfig fivr{1, 1};
  EXPECT_EQ(Image(fivr, 0x14), (std::vector<uint8_t>{0, 0, 0, 0, 0x14, 0, 0, 0}));
  // The first field's low bit goes to bit 2 and the second's to bit 3, so {1, 1} gives 0x0C. In
  // {3, 0} the upper bit of 3 is dropped, leaving 0x04.
  EXPECT_EQ(Image(fivr, 0x15), (std::vector<uint8_t>{0x0C, 0, 0, 0, 0x15, 0, 0, 0}));
  fivr = {3, 0};
  EXPECT_EQ(Image(fivr, 0x15), (std::vector<uint8_t>{0x04, 0, 0, 0, 0x15, 0, 0, 0}));

  // A command that is not the record's leaves the image all zero.
  EXPECT_EQ(Image(caps, 0x10), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(Image(vf, 0x01), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(Image(fivr, 0x1A), std::vector<uint8_t>(8, 0));
}

// A mailbox whose busy bit never clears: every operation times out after 1000 polls and
// nothing is written to it.
TEST(OcMailbox, StuckBusyTimesOutWithoutWriting) {
  vboard::Board& b = testsupport::OpenFreshBoard({{"faults", {{{"op", "oc_mailbox.busy"}}}}});
  uint32_t completion = 0xC0DE, data = 0x1234;
  VfItem vf{};
  OcCapabilities caps{};
  FivrConfig fivr{};
  EXPECT_EQ(OcMailboxWaitReady(), kAccessTimeout);
  // Must come straight after the first wait, because the trace keeps growing with the calls below.
  EXPECT_EQ(b.trace().of("HWAX_ReadMSR").size(), kOcMailboxPolls);
  EXPECT_EQ(OcMailboxRead(0x1A, &data, &completion), kAccessTimeout);
  EXPECT_EQ(OcMailboxWrite(0x1A, 0, &completion), kAccessTimeout);
  EXPECT_EQ(GetVfSettings(&vf, &completion), kAccessTimeout);
  EXPECT_EQ(SetVfSettings(&vf, &completion), kAccessTimeout);
  EXPECT_EQ(GetOcCapabilities(&caps, &completion), kAccessTimeout);
  EXPECT_EQ(GetFivrConfig(&fivr, &completion), kAccessTimeout);
  EXPECT_EQ(SetFivrConfig(&fivr, &completion), kAccessTimeout);
  // Seven calls shared this variable and none wrote it, so callers must look at the status before
  // the completion code.
  EXPECT_EQ(completion, 0xC0DEu);
  EXPECT_EQ(data, 0x1234u);
  EXPECT_TRUE(b.trace().of("HWAX_WriteMSR").empty());
  // Each poll is followed by a 1 ms delay: at least 1000 ms of virtual time per wait.
  EXPECT_GE(b.clock().now(), 8 * 1000u);
}

// After the command: one wait poll (whose read the flickering answer spends), the first
// read-back, 10 ms, the second. The first read-back is the answer; read-backs that disagree
// in one half only are still taken, in both halves they are refused.
TEST(OcMailbox, TakesTheFirstReadBackUnlessBothHalvesDisagree) {
  struct Case {
    const char* half;  // null: both halves
    uint32_t interface_word;
    uint32_t status, data, completion;
  } const cases[] = {
      {"low", 0x1A, kAccessSuccess, 0xC60, 0},
      {"high", 0x1A, kAccessSuccess, 0xC60, 0},
      {nullptr, 0x1A, kAccessInvalidParameter, 0, 0xC0DE},
  };
  // A half that disagrees is tolerated and the first read-back's 0xC60 is returned. When both
  // disagree, data and completion keep what the caller had put there.
  for (const Case& c : cases) {
    json rule = {{"op", "oc_mailbox.disagree"}, {"address", "0x1A"}};
    if (c.half) rule["params"] = {{"half", c.half}};
    vboard::Board& b = testsupport::OpenFreshBoard(
        {{"processor", {{"mailbox", {{"avx_word", "0xC60"}}}}}, {"faults", json::array({rule})}});
    uint32_t data = 0, completion = 0xC0DE;  // data 0: command 0x1A reads the word
    EXPECT_EQ(OcMailboxRead(0x1A, &data, &completion), c.status) << (c.half ? c.half : "both");
    EXPECT_EQ(data, c.data) << (c.half ? c.half : "both");
    EXPECT_EQ(completion, c.completion) << (c.half ? c.half : "both");
    // One MSR write is the command itself; a refused answer does not cause it to be sent again.
    EXPECT_EQ(b.trace().of("HWAX_WriteMSR").size(), 1u);
  }
}

TEST(OcMailbox, TheReadBacksAreTenMillisecondsApart) {
  vboard::Board& b = testsupport::OpenFreshBoard({{"processor", {{"mailbox", {{"avx_word", "0x40"}}}}}});
  uint32_t data = 0, completion = 0xC0DE;
  ASSERT_EQ(OcMailboxRead(0x1A, &data, &completion), kAccessSuccess);
  EXPECT_EQ(data, 0x40u);
  EXPECT_EQ(completion, 0u);
  std::vector<vboard::TraceEvent> reads;
  for (const vboard::TraceEvent& e : b.trace().of("HWAX_ReadMSR"))
    if (e.args["index"] == "0x150") reads.push_back(e);
  const vboard::TraceEvent write = b.trace().of("HWAX_WriteMSR").at(0);
  // At least one wait poll and the two read-backs. The read-backs are the last two reads, which is
  // how they are picked below.
  ASSERT_GE(reads.size(), 3u);
  const vboard::TraceEvent& first = reads[reads.size() - 2];
  const vboard::TraceEvent& second = reads.back();
  EXPECT_GT(first.seq, write.seq);
  EXPECT_GT(second.time_ms - first.time_ms, 10u);
  EXPECT_LT(second.time_ms - first.time_ms, 20u);
}

}  // namespace
