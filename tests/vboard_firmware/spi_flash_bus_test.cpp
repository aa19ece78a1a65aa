// The flash chip's SPI command set, as an external programmer drives it on the chip's pins:
// ids, the write-enable latch, the busy bit and its time, page program wrapping in its page,
// the erases, and the array's own rules and faults under it.
#include <algorithm>

#include "firmware_board.h"
#include "platform/vboard/devices/spi_flash.h"
#include "platform/vboard/devices/spi_flash_bus.h"

namespace firmware_test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Pins {
  explicit Pins(vboard::Board& board) : board(board), flash(*board.find<vboard::SpiFlash>()), bus(flash.bus()) {}

  Bytes frame(const Bytes& out, size_t read = 0) {
    Bytes in(read, 0x00);
    bus.transfer(out.data(), out.size(), in.data(), in.size());
    return in;
  }
  uint8_t status() { return frame({0x05}, 1)[0]; }
  // A poll that finds the chip busy lets the operation's time pass, so two polls do.
  void wait_ready() {
    for (int poll = 0; poll < 2 && (status() & vboard::SpiFlashBus::kStatusBusy); ++poll) {
    }
  }
  void program(uint32_t at, const Bytes& data) {
    frame({0x06});
    Bytes out = {0x02, uint8_t(at >> 16), uint8_t(at >> 8), uint8_t(at)};
    out.insert(out.end(), data.begin(), data.end());
    frame(out);
    wait_ready();
  }
  void erase(uint8_t opcode, uint32_t at) {
    frame({0x06});
    frame({opcode, uint8_t(at >> 16), uint8_t(at >> 8), uint8_t(at)});
    wait_ready();
  }
  Bytes read(uint32_t at, size_t n) { return frame({0x03, uint8_t(at >> 16), uint8_t(at >> 8), uint8_t(at)}, n); }
  Bytes cells(uint32_t at, size_t n) const { return Bytes(flash.data() + at, flash.data() + at + n); }

  vboard::Board& board;
  vboard::SpiFlash& flash;
  vboard::SpiFlashBus& bus;
};

constexpr uint32_t kPage = 0x6D1000;  // a page at the start of a sector inside FV_MAIN

TEST(SpiFlashBus, AnswersItsIdsAndReadsTheArray) {
  Pins pins(FreshBoard());
  EXPECT_EQ(pins.frame({0x9F}, 3), (Bytes{0xEF, 0x40, 0x18}));
  EXPECT_EQ(pins.frame({0xAB, 0, 0, 0}, 2), (Bytes{0x17, 0x17})) << "the signature repeats";
  EXPECT_EQ(pins.frame({0x90, 0, 0, 0}, 2), (Bytes{0xEF, 0x17}));
  EXPECT_EQ(pins.frame({0x90, 0, 0, 1}, 2), (Bytes{0x17, 0xEF}));
  EXPECT_EQ(pins.frame({0x4B}, 4), Bytes(4, 0xFF)) << "an unknown command leaves the line floating high";

  EXPECT_EQ(pins.read(0x10, 64), pins.cells(0x10, 64));
  EXPECT_EQ(pins.frame({0x0B, 0x00, 0x00, 0x10, 0x00}, 64), pins.cells(0x10, 64)) << "fast read: one dummy byte";
  Bytes top = pins.read(0xFFFFFE, 4);
  EXPECT_EQ(top, (Bytes{pins.cells(0xFFFFFE, 2)[0], pins.cells(0xFFFFFE, 2)[1], pins.cells(0, 1)[0], pins.cells(1, 1)[0]}))
      << "the address wraps at the top of the chip";
  EXPECT_EQ(pins.frame({0x03, 0x00}, 2), Bytes(2, 0xFF)) << "a read without its whole address is not one";

  Pins other(FreshBoard({{"spi_flash", {{"jedec_id", "0xC22018"}}}}));
  EXPECT_EQ(other.frame({0x9F}, 3), (Bytes{0xC2, 0x20, 0x18}));
}

TEST(SpiFlashBus, ProgramAndEraseNeedTheWriteEnableLatchWhichEachClears) {
  Pins pins(FreshBoard());
  const Bytes before = pins.cells(kPage, 16);
  pins.frame({0x02, 0x6D, 0x10, 0x00, 0x00});
  pins.frame({0x20, 0x6D, 0x10, 0x00});
  EXPECT_EQ(pins.cells(kPage, 16), before) << "no latch: neither program nor erase happened";
  EXPECT_EQ(pins.status() & 0x03, 0);

  pins.frame({0x06});
  EXPECT_EQ(pins.status() & 0x03, vboard::SpiFlashBus::kStatusWriteEnable);
  pins.frame({0x04});
  EXPECT_EQ(pins.status() & 0x03, 0) << "write disable clears it";

  pins.erase(0x20, kPage);
  EXPECT_EQ(pins.status() & 0x03, 0) << "cleared when the erase ended";
  pins.frame({0x02, 0x6D, 0x10, 0x00, 0x00});
  EXPECT_EQ(pins.cells(kPage, 1)[0], 0xFF) << "a second program needs its own write enable";

  // An erase frame longer than its address is not carried out, and keeps the latch.
  pins.frame({0x06});
  pins.frame({0x20, 0x6D, 0x20, 0x00, 0x00});
  EXPECT_NE(pins.cells(0x6D2000, 16), Bytes(16, 0xFF));
  EXPECT_EQ(pins.status() & 0x02, 0x02);

  // Status writes need the latch too; the busy and latch bits are the chip's own.
  pins.frame({0x04});
  pins.frame({0x01, 0x1C});
  EXPECT_EQ(pins.status(), 0x00);
  pins.frame({0x06});
  pins.frame({0x01, 0xFF, 0x02});
  pins.wait_ready();
  EXPECT_EQ(pins.status(), 0xFC);
  EXPECT_EQ(pins.frame({0x35}, 1)[0], 0x02);
}

TEST(SpiFlashBus, BusyWhileAnOperationRunsForTheChipsOwnTime) {
  vboard::Board& board = FreshBoard();
  Pins pins(board);
  const uint64_t start = board.clock().now();
  const Bytes before = pins.cells(kPage, 4);

  pins.erase(0xD8, kPage);  // the 64 KiB block around it
  EXPECT_EQ(board.clock().now() - start, vboard::kSpiNorTiming.block64_erase_us / 1000);

  pins.frame({0x06});
  pins.frame({0x02, 0x6D, 0x10, 0x00, 0x12, 0x34});
  EXPECT_EQ(pins.status() & 0x01, 0x01) << "busy right after the program";
  EXPECT_EQ(pins.status() & 0x01, 0x00) << "the poll let the program's time pass";

  pins.frame({0x06});
  pins.frame({0x02, 0x6D, 0x10, 0x10, 0x00});
  EXPECT_EQ(pins.read(kPage, 2), Bytes(2, 0xFF)) << "a busy chip answers nothing but its status";
  pins.frame({0x02, 0x6D, 0x10, 0x20, 0x00});
  pins.wait_ready();
  EXPECT_EQ(pins.read(kPage, 2), (Bytes{0x12, 0x34}));
  EXPECT_EQ(pins.cells(kPage + 0x20, 1)[0], 0xFF) << "the program sent while busy was ignored";

  // Time passing on the pins (the host's waits) ends the operation as well.
  pins.frame({0x06});
  pins.frame({0x60});
  const uint64_t erase_start = board.clock().now();
  pins.bus.pass(uint64_t(vboard::kSpiNorTiming.chip_erase_us) * 1000);
  EXPECT_EQ(pins.status() & 0x01, 0x00);
  EXPECT_EQ(board.clock().now() - erase_start, vboard::kSpiNorTiming.chip_erase_us / 1000);
  EXPECT_TRUE(std::all_of(pins.flash.data(), pins.flash.data() + pins.flash.size(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_NE(before, Bytes(4, 0xFF));
}

TEST(SpiFlashBus, PageProgramWrapsInItsPageAndOnlyClearsBits) {
  Pins pins(FreshBoard());
  pins.erase(0x20, kPage);
  Bytes data(0x20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i + 1);
  pins.program(kPage + 0xF0, data);
  EXPECT_EQ(pins.cells(kPage + 0xF0, 16), Bytes(data.begin(), data.begin() + 16));
  EXPECT_EQ(pins.cells(kPage, 16), Bytes(data.begin() + 16, data.end())) << "the rest wrapped to the page's start";
  EXPECT_EQ(pins.cells(kPage + 0x100, 16), Bytes(16, 0xFF)) << "the next page is untouched";
  EXPECT_EQ(pins.cells(kPage + 0x10, 0xE0), Bytes(0xE0, 0xFF));

  // More than a page: the last 256 bytes sent are the ones programmed.
  pins.erase(0x20, kPage);
  Bytes long_data(0x180);
  for (size_t i = 0; i < long_data.size(); ++i) long_data[i] = uint8_t(i * 3);
  pins.program(kPage + 0x40, long_data);
  for (uint32_t place = 0; place < 0x100; ++place) {
    const size_t last = ((place + 0x100 - 0x40) % 0x100) + 0x100;  // the later of the two bytes for `place`
    ASSERT_EQ(pins.cells(kPage + place, 1)[0], long_data[last < long_data.size() ? last : last - 0x100]) << place;
  }

  // A program over programmed bytes ANDs; only an erase brings the ones back.
  pins.erase(0x20, kPage);
  pins.program(kPage, {0xF0, 0x0F});
  pins.program(kPage, {0x3C, 0x3C});
  EXPECT_EQ(pins.cells(kPage, 2), (Bytes{0x30, 0x0C}));
}

TEST(SpiFlashBus, ErasesTheirBlocksThroughTheArraysCountersAndFaults) {
  struct Case {
    uint8_t opcode;
    uint32_t size;
  };
  for (const Case c : {Case{0x20, 0x1000}, Case{0x52, 0x8000}, Case{0xD8, 0x10000}}) {
    vboard::Board& board = FreshBoard();
    Pins pins(board);
    const uint32_t inside = 0x6E0000 + c.size + 0x123;
    const uint32_t base = inside & ~(c.size - 1);
    const Bytes after = pins.cells(base + c.size, 16);
    pins.erase(c.opcode, inside);
    EXPECT_EQ(pins.cells(base, c.size), Bytes(c.size, 0xFF)) << int(c.opcode);
    EXPECT_EQ(pins.cells(base + c.size, 16), after) << int(c.opcode);
    EXPECT_EQ(pins.flash.counters().erases, c.size / 0x1000) << "one array erase per 4 KiB sector";
  }

  // A stuck bit stays stuck under the programmer too; a power loss halts the board.
  vboard::Board& board = FreshBoard({{"faults",
                                      {{{"op", "flash.stuck_bits"}, {"address", "0x6D1004"}, {"params", {{"mask", "0x01"}, {"value", 0}}}},
                                       {{"op", "flash.power_loss"}, {"nth", 3}}}}});
  Pins pins(board);
  pins.erase(0x20, kPage);
  EXPECT_EQ(pins.cells(kPage + 4, 1)[0], 0xFE);
  pins.program(kPage, {0x11});
  EXPECT_FALSE(board.halted());
  pins.program(kPage + 1, {0x22});
  ASSERT_TRUE(board.halted()) << "the third operation lost the power";
  EXPECT_EQ(pins.frame({0x9F}, 3), Bytes(3, 0xFF)) << "a chip without power answers nothing";
  EXPECT_EQ(pins.flash.operations().size(), 3u);
}

}  // namespace
}  // namespace firmware_test
