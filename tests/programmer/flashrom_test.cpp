// flashrom, a client we did not write, on `boardctl board programmer`: it probes and names
// the chip, reads the whole chip as the board's flash.bin holds it, writes a changed image
// and verifies it, erases the chip; a second client and other runs are kept out while a
// client is connected.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "file_bytes.h"
#include "platform/vboard/profile_source.h"
#include "firmware/firmware_image.h"
#include "programmer_process.h"
#include "scratch_dir.h"

namespace programmer_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class FlashromTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Shell("command -v flashrom").status, 0) << "flashrom is not installed (scripts/deps.sh test installs it)";
  }
  fs::path file(const std::string& name) const { return scratch_.path() / name; }
  fs::path board() const { return scratch_.path() / "board"; }
  Result flashrom(const ProgrammerProcess& p, const std::string& args) {
    return Shell("flashrom " + p.flashrom_programmer() + " " + args);
  }
  Bytes saved_flash() const { return boardkit_test::ReadFileBytes(board() / "flash.bin"); }
  void write_bytes(const fs::path& to, const Bytes& bytes) const {
    std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  boardkit_test::ScratchDir scratch_{"programmer-test"};
};

// Every tenth 4 KiB block with one byte changed.
Bytes TenthChanged(Bytes image) {
  for (size_t n = 0, at = 0; at < image.size(); ++n, at += 0x1000)
    if (n % 10 == 0) image[at + 0x800] ^= 0xFF;
  return image;
}

TEST_F(FlashromTest, ProbesAndReadsTheWholeChipAsTheBoardHoldsIt) {
  const Bytes installed = firmware::BuildFirmwareImage({});
  ProgrammerProcess programmer(board());
  const Result chip_read = flashrom(programmer, "-r " + file("chip.bin").string());
  EXPECT_EQ(chip_read.status, 0) << chip_read.out;
  EXPECT_NE(chip_read.out.find("flash chip \"W25Q128.V\" (16384 kB, SPI) on serprog"), std::string::npos) << chip_read.out;
  EXPECT_NE(chip_read.out.find("Programmer name is \"boardkit vboard\""), std::string::npos) << chip_read.out;
  const Result stopped = programmer.stop();
  EXPECT_EQ(stopped.status, 0) << stopped.out;
  EXPECT_NE(stopped.out.find("0 sectors erased, 0 programs"), std::string::npos) << stopped.out;

  const Bytes chip = boardkit_test::ReadFileBytes(file("chip.bin"));
  EXPECT_TRUE(chip == installed) << "the chip read is the installed firmware";
  EXPECT_TRUE(chip == saved_flash()) << "and what the board keeps as flash.bin";

  // flashtool's read holds the BIOS part, from 0x500000 up, with 0xFF below.
  const Result tool = Shell(std::string(FLASHTOOL_PATH) + " --board " + board().string() + " read " +
                         file("bios.bin").string());
  ASSERT_EQ(tool.status, 0) << tool.out;
  const Bytes bios = boardkit_test::ReadFileBytes(file("bios.bin"));
  ASSERT_EQ(bios.size(), chip.size());
  EXPECT_TRUE(std::equal(chip.begin() + 0x500000, chip.end(), bios.begin() + 0x500000));
}

TEST_F(FlashromTest, AWrittenImageIsWhatTheBoardHoldsAndAnEraseLeavesOnlyOnes) {
  const Bytes changed = TenthChanged(firmware::BuildFirmwareImage({}));
  write_bytes(file("changed.bin"), changed);
  {
    ProgrammerProcess programmer(board());
    const Result written = flashrom(programmer, "-w " + file("changed.bin").string());
    EXPECT_EQ(written.status, 0) << written.out;
    EXPECT_NE(written.out.find("VERIFIED"), std::string::npos) << written.out;
    const Result stopped = programmer.stop();
    EXPECT_NE(stopped.out.find("; saved"), std::string::npos) << stopped.out;
  }
  EXPECT_TRUE(saved_flash() == changed);
  // The board holds it for every other tool too, and a second session reads it back.
  const Result tool = Shell(std::string(FLASHTOOL_PATH) + " --board " + board().string() + " read " +
                         file("bios.bin").string());
  ASSERT_EQ(tool.status, 0) << tool.out;
  const Bytes bios = boardkit_test::ReadFileBytes(file("bios.bin"));
  EXPECT_TRUE(std::equal(changed.begin() + 0x500000, changed.end(), bios.begin() + 0x500000));

  ProgrammerProcess programmer(board());
  const Result erase = flashrom(programmer, "-E");
  EXPECT_EQ(erase.status, 0) << erase.out;
  programmer.stop();
  const Bytes erased = saved_flash();
  EXPECT_EQ(erased.size(), changed.size());
  EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(FlashromTest, WhileAClientIsConnectedOthersAreKeptOut) {
  ProgrammerProcess programmer(board());
  RawClient first(programmer.port());
  first.send({0x00});
  ASSERT_EQ(first.receive(1), Bytes{0x06});
  programmer.read_until("connected");

  // A second client is told why and closed; flashrom, as one, fails.
  RawClient second(programmer.port());
  EXPECT_NE(second.receive_all().find("refused: another client"), std::string::npos);
  EXPECT_NE(programmer.read_until("refused").find("is connected"), std::string::npos);
  const Result refused = flashrom(programmer, "-r " + file("chip.bin").string());
  EXPECT_NE(refused.status, 0) << refused.out;
  EXPECT_FALSE(fs::exists(file("chip.bin")));

  // The board is off for every other run, at once.
  const Result other = Shell("BOARDKIT_LOCK_WAIT_MS=600000 " + std::string(BOARDCTL_PATH) + " --board " +
                          board().string() + " board show --state spi_flash");
  EXPECT_EQ(other.status, 2) << other.out;
  EXPECT_NE(other.out.find("the board is off: an external programmer holds its flash chip"), std::string::npos)
      << other.out;

  // Once the client is gone the board is free again.
  first.close();
  programmer.read_until("disconnected");
  EXPECT_EQ(Shell(std::string(BOARDCTL_PATH) + " --board " + board().string() + " board show --state spi_flash").status, 0);
  EXPECT_EQ(programmer.stop().status, 0);
}

// A power loss (a fault rule) under the programmer halts the board as under any tool: it is
// saved as it stood, and the client is cut off instead of polling a chip without power.
TEST_F(FlashromTest, APowerLossCutsTheClientOffWithTheBoardSavedAsItStood) {
  std::ofstream(file("lossy.json"))
      << vboard::DefaultProfileWith({{"faults", {{{"op", "flash.power_loss"}, {"nth", 1}}}}}).dump();
  ASSERT_EQ(Shell(std::string(BOARDCTL_PATH) + " --board " + board().string() + " board init --profile " +
                  file("lossy.json").string()).status, 0);
  ProgrammerProcess programmer(board());
  RawClient client(programmer.port());
  client.send({0x13, 1, 0, 0, 0, 0, 0, 0x06});  // write enable
  ASSERT_EQ(client.receive(1), Bytes{0x06});
  client.send({0x13, 4, 0, 0, 0, 0, 0, 0x20, 0x6D, 0x00, 0x00});  // erase the sector at 0x6D0000
  EXPECT_EQ(client.receive(64), Bytes{0x06}) << "the erase's answer, then the end of the connection";
  const std::string lines = programmer.read_until("cut off");
  EXPECT_NE(lines.find("was cut off: the board lost power"), std::string::npos) << lines;
  EXPECT_NE(lines.find("power lost after flash operation 1 (erase at 0x6D0000)"), std::string::npos) << lines;
  const Bytes flash = saved_flash();
  ASSERT_EQ(flash.size(), 0x1000000u);
  EXPECT_TRUE(std::all_of(flash.begin() + 0x6D0000, flash.begin() + 0x6D1000, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(programmer.stop().status, 0);
}

}  // namespace
}  // namespace programmer_test
