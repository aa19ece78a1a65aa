// A register file behind an index/data port pair (with the key sequence, config mode and
// bank hooks a Super I/O chip supplies) and behind a plain register window.
#include <gtest/gtest.h>

#include "platform/hwax/hwax.h"
#include "platform/vboard/blocks/register_ports.h"
#include "platform/vboard/board.h"
#include "platform/vboard/current_board.h"

namespace {

uint8_t In(uint16_t port) {
  uint32_t v = 0;
  GetPortVal(port, &v, 1);
  return static_cast<uint8_t>(v);
}
void Out(uint16_t port, uint8_t value) { SetPortVal(port, value, 1); }

// Two registers in two banks: 0x20 writable, 0x21 with a read-only low nibble and a live
// read. Register 0x07 selects the bank of registers 0x30 and up (bank 0x100 below that);
// 0x87 0x87 at the index port opens config mode, 0xAA closes it.
struct TwoRegisterChip {
  vboard::RegisterFile regs;
  vboard::IndexDataPorts ports{"chip", 0x2E, regs,
                               {.index_write = [this](uint8_t v) { return key(v); },
                                .open = [this] { return open; },
                                .bank = [this](uint8_t r) -> uint16_t { return r < 0x30 ? 0x100 : regs.value(0x100, 0x07); }}};
  bool open = false;
  int keys = 0;
  int reads_of_21 = 0;

  TwoRegisterChip() {
    regs.define(0x100, 0x07, 0x00);
    regs.define(0x100, 0x20, 0x5A);
    regs.define(0x100, 0x21, 0x03, 0xF0).on_read = [this](vboard::RegisterFile::Register& r) {
      ++reads_of_21;
      return r.value;
    };
    regs.define(0x01, 0x30, 0x11);
    regs.define(0x02, 0x30, 0x22);
  }
  bool key(uint8_t v) {
    if (!open && v == 0x87) {
      open = ++keys == 2;
      return true;
    }
    if (open && v == 0xAA) {
      open = false;
      keys = 0;
      return true;
    }
    keys = 0;
    return false;
  }
};

TEST(IndexDataPorts, ATwoRegisterChipAnswersOnlyInConfigModeAndByBank) {
  vboard::Board& board = vboard::OpenProfileText(R"({"version": 1})");
  TwoRegisterChip chip;
  chip.ports.attach(board.ports(), board.trace());

  Out(0x2E, 0x20);
  EXPECT_EQ(In(0x2F), 0xFF) << "closed: the data port floats";
  Out(0x2E, 0x87);
  Out(0x2E, 0x87);
  ASSERT_TRUE(chip.open);
  Out(0x2E, 0x20);
  EXPECT_EQ(In(0x2E), 0x20) << "the index port reads back the selected register";
  EXPECT_EQ(In(0x2F), 0x5A);
  Out(0x2F, 0xC3);
  EXPECT_EQ(In(0x2F), 0xC3);

  Out(0x2E, 0x21);
  Out(0x2F, 0xFF);
  EXPECT_EQ(In(0x2F), 0xF3) << "the read-only low nibble keeps its value";
  EXPECT_EQ(chip.reads_of_21, 1);

  struct {
    uint8_t bank;
    uint8_t expected;
  } banks[] = {{1, 0x11}, {2, 0x22}, {3, 0xFF}};  // bank 3 has no register 0x30
  for (const auto& b : banks) {
    Out(0x2E, 0x07);
    Out(0x2F, b.bank);
    Out(0x2E, 0x30);
    EXPECT_EQ(In(0x2F), b.expected) << "bank " << int(b.bank);
  }

  Out(0x2E, 0xAA);
  EXPECT_FALSE(chip.open);
  EXPECT_EQ(In(0x2F), 0xFF);

  // The chip's accesses are traced in its own terms after the driver call.
  const auto& events = board.trace().events();
  auto it = std::find_if(events.begin(), events.end(), [](const vboard::TraceEvent& e) {
    return e.kind == "chip" && e.op == "register write" && e.args["register"] == "0x20";
  });
  ASSERT_NE(it, events.end());
  EXPECT_EQ(it->args["value"], "0xC3");
  EXPECT_EQ(it->args["bank"], "0x100");
  EXPECT_EQ((it - 1)->op, "SetPortVal");
}

TEST(RegisterWindow, PortBasePlusRIsRegisterR) {
  vboard::Board& board = vboard::OpenProfileText(R"({"version": 1})");
  vboard::RegisterFile regs;
  regs.define(0, 0x00, 0x12);
  regs.define(0, 0x01, 0x34);
  vboard::RegisterWindow window("monitor", 0x0A00, 2, regs);
  window.attach(board.ports(), board.trace());
  EXPECT_EQ(In(0x0A01), 0x34);
  uint32_t word = 0;
  GetPortVal(0x0A00, &word, 2);
  EXPECT_EQ(word, 0x3412u) << "a wider access is taken byte by byte";
  GetPortVal(0x0A01, &word, 2);
  EXPECT_EQ(word, 0xFF34u) << "the byte past the window floats";
  Out(0x0A00, 0x99);
  EXPECT_EQ(regs.value(0, 0x00), 0x99);
  EXPECT_THROW(regs.define(0, 0x00), std::logic_error);
}

}  // namespace

namespace {

TEST(RegisterFile, ASharedRegisterIsOneRegisterInEveryBankReportedInItsHome) {
  vboard::Board& board = vboard::OpenProfileText(R"({"version": 1})");
  vboard::RegisterFile regs;
  regs.share(0x4E, 0, 0x80, 0x0F);
  regs.define(0, 0x20, 0x11);
  regs.define(3, 0x20, 0x33);
  EXPECT_THROW(regs.define(3, 0x4E), std::logic_error);
  EXPECT_THROW(regs.share(0x20, 0), std::logic_error);
  vboard::IndexDataPorts ports("hwm", 0x295, regs, {.bank = [&](uint8_t) { return uint16_t(regs.value(0, 0x4E) & 0x0F); }});
  ports.attach(board.ports(), board.trace());
  board.trace().set_enabled(true);
  Out(0x295, 0x4E);
  Out(0x296, 0x73);
  EXPECT_EQ(regs.value(5, 0x4E), 0x83) << "the write mask keeps the high bits; every bank shows the one register";
  Out(0x295, 0x20);
  EXPECT_EQ(In(0x296), 0x33);
  Out(0x295, 0x4E);
  EXPECT_EQ(In(0x296), 0x83);
  const auto reads = board.trace().of("register read");
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.back().args["register"], "0x4E");
  EXPECT_EQ(reads.back().args["bank"], "0x0") << "traced in its home bank, not the selected one";
  EXPECT_EQ(regs.home(3, 0x20), 3);
}

}  // namespace
