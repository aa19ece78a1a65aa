// The SMBus routes each transaction to the device at its address; no device, or a device
// that refuses, is a NACK, and every transaction is traced in bus terms.
#include <gtest/gtest.h>

#include "platform/vboard/blocks/smbus.h"
#include "platform/vboard/board.h"

namespace {

// Answers registers 0x00..0x0F and NACKs every other command.
struct SixteenRegisters : vboard::SmbusDevice {
  uint8_t regs[16] = {0x47, 0x01};
  std::optional<uint8_t> read_byte(uint8_t command) override {
    if (command >= 16) return std::nullopt;
    return regs[command];
  }
  bool write_byte(uint8_t command, uint8_t value) override {
    if (command >= 16) return false;
    regs[command] = value;
    return true;
  }
};

TEST(Smbus, TransactionsReachTheDeviceAtTheAddressAndEverythingElseNacks) {
  vboard::Board board(nlohmann::json{{"version", 1}});
  SixteenRegisters chip;
  vboard::SmbusBus& bus = board.smbus();
  bus.attach(0x21, chip, "chip");

  EXPECT_EQ(bus.read_byte(0x21, 0x00), 0x47);
  EXPECT_EQ(bus.read_word(0x21, 0x00), 0x0147) << "a word is the two registers, low first";
  EXPECT_TRUE(bus.write_byte(0x21, 0x05, 0x99));
  EXPECT_EQ(chip.regs[5], 0x99);
  EXPECT_FALSE(bus.read_byte(0x21, 0x40)) << "the device NACKs a command it lacks";
  EXPECT_FALSE(bus.read_word(0x21, 0x0F)) << "the second byte of the word NACKs";
  EXPECT_FALSE(bus.read_byte(0x22, 0x00)) << "no device at the address";
  EXPECT_FALSE(bus.write_byte(0x22, 0x00, 1));
  EXPECT_FALSE(bus.quick(0x22, false));
  EXPECT_TRUE(bus.quick(0x21, false));
  EXPECT_FALSE(bus.receive_byte(0x21)) << "receive byte NACKs unless the device answers it";

  EXPECT_THROW(bus.attach(0x21, chip, "again"), std::logic_error);
  EXPECT_THROW(bus.attach(0x80, chip, "wide"), std::logic_error);

  const auto reads = board.trace().of("read byte");
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].args, (nlohmann::json{{"address", "0x21"}, {"command", "0x0"}, {"value", "0x47"}}));
  EXPECT_FALSE(reads[0].failed);
  EXPECT_TRUE(reads[2].failed);
  EXPECT_EQ(reads[2].args["nack"], true);
}

}  // namespace
