// The serprog programmer's answers, byte for byte, on a recording chip: every command,
// malformed and truncated frames, lengths past the maxima, frames split across reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serprog_device.h"

namespace programmer_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Records what reached the pins; a read answers 0xA0, 0xA1, ...
struct RecordingChip : serprog::SpiTarget {
  void transfer(const uint8_t* out, size_t out_length, uint8_t* in, size_t in_length) override {
    // The bytes are copied, and a write-only operation is recorded too, so the number of frames is
    // the number of operations that reached the chip.
    frames.emplace_back(out, out + out_length);
    // The pattern wraps at eight bits: byte 95 is 0xFF and byte 96 is 0x00.
    for (size_t i = 0; i < in_length; ++i) in[i] = uint8_t(0xA0 + i);
  }
  // Adds up simulated time; nothing sleeps, so timing can be checked exactly.
  void pass(uint64_t ns) override { passed_ns += ns; }
  std::vector<Bytes> frames;
  uint64_t passed_ns = 0;
};

// What one consume call gave: the reply bytes, how many input bytes it took, and whether the
// connection is to be closed.
struct Answer {
  Bytes reply;
  size_t used = 0;
  bool close = false;
};

// One call to consume. Input it leaves unused is not carried into the next Feed, but the device
// keeps its state between calls: clock, queued delays and pin drivers.
Answer Feed(serprog::Device& device, const Bytes& in) {
  Answer a;
  a.used = device.consume(in.data(), in.size(), a.reply, a.close);
  return a;
}

// One bit per opcode, 256 in 32 bytes, lowest bit first: 0x13 is bit 3 of byte 2. The map starts
// 0xBF, 0xC9, 0x3F and is zero after that. Opcodes left out, such as 0x06, 0x09 and 0x0C, are
// refused in the cases below, so the map and the answers must change together.
Bytes CommandMapBytes() {
  Bytes map(32, 0);
  for (uint8_t c : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x07, 0x08, 0x0B, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15})
    map[c / 8] |= uint8_t(1u << (c % 8));
  return map;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Name() {
  Bytes name = {'b', 'o', 'a', 'r', 'd', 'k', 'i', 't', ' ', 'v', 'b', 'o', 'a', 'r', 'd'};
  // The name has 15 characters and its field is fixed at 16, so one zero byte follows it.
  name.resize(16, 0);
  return name;
}

TEST(SerprogDevice, AnswersEachCommandAsTheProtocolSays) {
  struct Case {
    const char* what;
    Bytes in;
    Bytes reply;
  };
  // Replies start with 0x06 for accepted or 0x15 for refused; SYNCNOP is the exception and answers
  // both, refusal first. Numbers are little-endian: 0x00 0x12 0x7A 0x00 is 0x007A1200, or
  // 8,000,000 Hz, and the maximum 0x80 0xF0 0xFA 0x02 is 50,000,000 Hz. In the same way the write
  // limit is 0x1000 bytes and the read limit 0x100000.
  const Case cases[] = {
      {"NOP", {0x00}, {0x06}},
      {"SYNCNOP", {0x10}, {0x15, 0x06}},
      {"Q_IFACE", {0x01}, {0x06, 0x01, 0x00}},
      {"Q_CMDMAP", {0x02}, Cat({0x06}, CommandMapBytes())},
      {"Q_PGMNAME", {0x03}, Cat({0x06}, Name())},
      {"Q_SERBUF", {0x04}, {0x06, 0xFF, 0xFF}},
      {"Q_BUSTYPE: SPI only", {0x05}, {0x06, 0x08}},
      {"Q_OPBUF", {0x07}, {0x06, 0x00, 0x10}},
      {"Q_WRNMAXLEN", {0x08}, {0x06, 0x00, 0x10, 0x00}},
      {"Q_RDNMAXLEN", {0x11}, {0x06, 0x00, 0x00, 0x10}},
      {"S_BUSTYPE SPI", {0x12, 0x08}, {0x06}},
      {"S_BUSTYPE SPI among others: the programmer picks SPI", {0x12, 0x0F}, {0x06}},
      {"S_BUSTYPE parallel", {0x12, 0x01}, {0x15}},
      {"S_BUSTYPE none", {0x12, 0x00}, {0x15}},
      {"S_SPI_FREQ 8 MHz", {0x14, 0x00, 0x12, 0x7A, 0x00}, {0x06, 0x00, 0x12, 0x7A, 0x00}},
      {"S_SPI_FREQ above the maximum gets the maximum", {0x14, 0xFF, 0xFF, 0xFF, 0xFF}, {0x06, 0x80, 0xF0, 0xFA, 0x02}},
      {"S_SPI_FREQ 0 is refused", {0x14, 0, 0, 0, 0}, {0x15}},
      {"S_PIN_STATE on", {0x15, 0x01}, {0x06}},
      {"O_INIT", {0x0B}, {0x06}},
      {"O_DELAY", {0x0E, 0x10, 0x27, 0x00, 0x00}, {0x06}},
      {"O_EXEC", {0x0F}, {0x06}},
      {"O_SPIOP RDID", {0x13, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x9F}, {0x06, 0xA0, 0xA1, 0xA2}},
      {"O_SPIOP write only", {0x13, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x07}, {0x06}},
      {"Q_CHIPSIZE is for parallel chips: not implemented", {0x06}, {0x15}},
      {"R_BYTE (parallel): NAK, its address bytes read as commands (NOPs here)", {0x09, 0x00, 0x00, 0x00}, {0x15, 0x06, 0x06, 0x06}},
      {"O_WRITEB (parallel)", {0x0C}, {0x15}},
      {"an opcode no one defined", {0xFF}, {0x15}},
      {"several frames in one read", {0x00, 0x10, 0x05}, {0x06, 0x15, 0x06, 0x06, 0x08}},
  };
  for (const Case& c : cases) {
    // A new chip and device for each case, so that no clock, bus or pin setting leaks into the
    // next one.
    RecordingChip chip;
    serprog::Device device(chip);
    const Answer a = Feed(device, c.in);
    EXPECT_EQ(a.reply, c.reply) << c.what;
    // A refused command is used up as well. An unknown opcode takes one byte, since its length is
    // not known, and the bytes after it are read as commands.
    EXPECT_EQ(a.used, c.in.size()) << c.what;
    EXPECT_FALSE(a.close) << c.what;
  }
}

TEST(SerprogDevice, SpiOperationsReachTheChipAndTakeTheirTime) {
  RecordingChip chip;
  serprog::Device device(chip);
  // 8 MHz, then a 4-byte read command with 4 bytes back: 64 bits, 8 us.
  Feed(device, {0x14, 0x00, 0x12, 0x7A, 0x00});
  const Answer a = Feed(device, {0x13, 0x04, 0x00, 0x00, 0x04, 0x00, 0x00, 0x03, 0x01, 0x02, 0x03});
  EXPECT_EQ(a.reply, (Bytes{0x06, 0xA0, 0xA1, 0xA2, 0xA3}));
  ASSERT_EQ(chip.frames.size(), 1u);
  // The chip sees the data bytes alone, without the opcode and the two 3-byte lengths before them.
  EXPECT_EQ(chip.frames[0], (Bytes{0x03, 0x01, 0x02, 0x03}));
  EXPECT_EQ(chip.passed_ns, 8000u);

  // Delays wait in the operation buffer until it is executed; init drops them.
  chip.passed_ns = 0;
  // 0xE8 0x03 is 0x03E8, or 1000 us, twice in one read. Each delay is accepted when it is queued,
  // not when it has passed.
  Feed(device, {0x0E, 0xE8, 0x03, 0x00, 0x00, 0x0E, 0xE8, 0x03, 0x00, 0x00});
  EXPECT_EQ(chip.passed_ns, 0u);
  Feed(device, {0x0F});
  EXPECT_EQ(chip.passed_ns, 2'000'000u) << "two delays of 1000 us";
  // Queue, init and execute in one read: the execute finds an empty buffer, so the total stays
  // where it was.
  Feed(device, {0x0E, 0xE8, 0x03, 0x00, 0x00, 0x0B, 0x0F});
  EXPECT_EQ(chip.passed_ns, 2'000'000u);

  // With the pin drivers off the chip is not reached.
  Feed(device, {0x15, 0x00});
  // 0x15 has two meanings here: sent as a command it switches the pin drivers, and in a reply it
  // is the refusal.
  EXPECT_EQ(Feed(device, {0x13, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x9F}).reply, (Bytes{0x15}));
  EXPECT_EQ(chip.frames.size(), 1u);
  Feed(device, {0x15, 0x01});
  // Switching the drivers back on is enough; the device needs no other setup to reach the chip
  // again.
  EXPECT_EQ(Feed(device, {0x13, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x9F}).reply, (Bytes{0x06, 0xA0}));
}

TEST(SerprogDevice, TheOperationBufferRefusesWhatDoesNotFit) {
  RecordingChip chip;
  serprog::DeviceSettings small;
  // A queued delay takes 5 bytes, its opcode and a 4-byte time, so two fill the buffer exactly and
  // a third would need 15.
  small.op_buffer_size = 10;  // two delays
  serprog::Device device(chip, small);
  const Bytes delay = {0x0E, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(Feed(device, Cat(Cat(delay, delay), delay)).reply, (Bytes{0x06, 0x06, 0x15}));
  Feed(device, {0x0F});
  // The refused delay adds nothing and does not disturb the two before it: 2 x 1 us is 2000 ns.
  EXPECT_EQ(chip.passed_ns, 2000u);
  EXPECT_EQ(Feed(device, delay).reply, (Bytes{0x06})) << "executing emptied it";
}

TEST(SerprogDevice, TruncatedFramesWaitAndLengthsPastTheMaximaClose) {
  struct Case {
    const char* what;
    Bytes in;
    Bytes reply;
    size_t used;
    bool close;
  };
  // A cut frame gives no reply and uses nothing, so the caller keeps its bytes and offers them
  // again with more. A length past the maximum is judged from the 7-byte header alone, without
  // waiting for the data: 0x001001 is one more than the 0x1000 bytes a write may have, and
  // 0x100001 one more than a read may. The device then asks for a close and leaves the bytes after
  // the header unread.
  const Case cases[] = {
      {"S_SPI_FREQ without its value", {0x14, 0x00, 0x12}, {}, 0, false},
      {"S_BUSTYPE without its flags", {0x12}, {}, 0, false},
      {"O_DELAY cut short", {0x0E, 0x10}, {}, 0, false},
      {"O_SPIOP without its lengths", {0x13, 0x04, 0x00}, {}, 0, false},
      {"O_SPIOP without all its data", {0x13, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00}, {}, 0, false},
      {"a whole frame then a cut one", {0x00, 0x14, 0x01}, {0x06}, 1, false},
      {"write length past the maximum", {0x13, 0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x02}, {0x15}, 7, true},
      {"read length past the maximum", {0x13, 0x01, 0x00, 0x00, 0x01, 0x00, 0x10, 0x03}, {0x15}, 7, true},
      {"24-bit lengths at their largest", {0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x15}, 7, true},
      {"nothing after a close", {0x13, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x15}, 7, true},
  };
  for (const Case& c : cases) {
    RecordingChip chip;
    serprog::Device device(chip);
    const Answer a = Feed(device, c.in);
    EXPECT_EQ(a.reply, c.reply) << c.what;
    // Tells a frame that waits from one that is refused: 0 or the whole frames before the cut in
    // the first case, the 7 header bytes in the second.
    EXPECT_EQ(a.used, c.used) << c.what;
    EXPECT_EQ(a.close, c.close) << c.what;
    EXPECT_TRUE(chip.frames.empty()) << c.what << ": nothing reached the chip";
  }
}

TEST(SerprogDevice, AFrameSplitAcrossReadsIsAnsweredOnceWhole) {
  // An interface query, an SPI operation with two bytes out and two back, then SYNCNOP. The data
  // bytes 0x0B and 0x00 are valid commands themselves, so a device that lost its place in the
  // frame would answer them and the replies would differ.
  const Bytes stream = {0x01, 0x13, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x0B, 0x00, 0x10};
  Bytes whole;
  {
    RecordingChip chip;
    serprog::Device device(chip);
    whole = Feed(device, stream).reply;
  }
  // Each cut leaves at least one byte on both sides, so the split falls once between each pair of
  // neighbouring bytes.
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    RecordingChip chip;
    serprog::Device device(chip);
    Bytes pending(stream.begin(), stream.begin() + std::ptrdiff_t(cut)), reply;
    bool close = false;
    size_t used = device.consume(pending.data(), pending.size(), reply, close);
    // Does what a socket reader has to do: drop the used bytes, keep the rest and append the next
    // read. With a cut at 5 the first call uses the 1-byte query, and the second gets the 4 bytes
    // left over plus the remaining 6.
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(used));
    pending.insert(pending.end(), stream.begin() + std::ptrdiff_t(cut), stream.end());
    // consume appends to reply, so after both calls it holds the answers to the whole stream.
    used = device.consume(pending.data(), pending.size(), reply, close);
    EXPECT_EQ(used, pending.size()) << cut;
    EXPECT_EQ(reply, whole) << cut;
    // The SPI operation ran once, not again when its first bytes were offered a second time.
    EXPECT_EQ(chip.frames.size(), 1u) << cut;
  }
}

TEST(SerprogDevice, StopsAtTheReplyLimitAndGoesOnWhereItStopped) {
  RecordingChip chip;
  serprog::Device device(chip);
  // The read length 0x00 0x01 0x00 is 0x000100. With the accepting byte in front, each reply is
  // 257 bytes long.
  const Bytes read = {0x13, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03};  // 256 bytes back
  const Bytes three = Cat(Cat(read, read), read);
  Bytes reply;
  bool close = false;
  // The limit is checked between frames and never cuts a reply: 257 is below 300, so a second
  // frame is answered, and at 514 the device stops with the third unread.
  const size_t used = device.consume(three.data(), three.size(), reply, close, 300);
  EXPECT_EQ(used, 2 * read.size()) << "the second reply passed the limit";
  EXPECT_EQ(reply.size(), 2 * 257u);
  reply.clear();
  // The caller empties the reply, as after sending it, and offers the unused input again; the
  // remaining frame is then answered without new data arriving.
  EXPECT_EQ(device.consume(three.data() + used, three.size() - used, reply, close, 300), read.size());
}

}  // namespace
}  // namespace programmer_test
