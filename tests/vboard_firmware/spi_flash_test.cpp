// The SPI flash chip through the BIOS's flash service, as the update library reaches it:
// NOR erase and program rules, the read-only window, refused requests, the fault rules,
// flash.bin and power loss.
#include <fstream>

#include "firmware_board.h"
#include "platform/hwax/hwax_control.h"
#include "platform/vboard/devices/flash_service.h"
#include "platform/vboard/devices/spi_flash.h"
#include "firmware/firmware_image.h"
#include "platform/vboard/profile_source.h"
#include "platform/vboard/state_dir.h"
#include "tests/support/file_bytes.h"

namespace firmware_test {
namespace {

constexpr uint32_t kSector = 0x6D1000;  // inside FV_MAIN

std::vector<uint8_t> Pattern(uint32_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7);
  return bytes;
}

std::vector<uint8_t> Cells(vboard::Board& board, uint32_t offset, uint32_t size) {
  const auto& c = board.find<vboard::SpiFlash>()->contents();
  return {c.begin() + offset, c.begin() + offset + size};
}

TEST(SpiFlash, StartsWithTheInstalledFirmwareVisibleThroughTheWindow) {
  FreshBoard();
  EXPECT_EQ(Window(), firmware::BuildFirmwareImage({}));
}

TEST(SpiFlash, EraseSetsTheSectorAndProgramOnlyClearsBits) {
  vboard::Board& board = FreshBoard();
  FlashRequests flash;
  flash.enable();
  ASSERT_EQ(flash.erase(kSector, 0x1000), 0);
  EXPECT_EQ(Cells(board, kSector, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
  EXPECT_EQ(Cells(board, kSector - 1, 1)[0], Window()[kSector - 1]) << "the sector before is kept";

  auto first = Pattern(0x1000, 0x3C);
  ASSERT_EQ(flash.write(kSector, first), 0);
  EXPECT_EQ(Cells(board, kSector, 0x1000), first);
  // Programming over it without an erase ANDs the bits, as the chip does.
  auto second = Pattern(0x1000, 0xA5);
  ASSERT_EQ(flash.write(kSector, second), 0);
  auto cells = Cells(board, kSector, 0x1000);
  for (uint32_t i = 0; i < 0x1000; ++i) ASSERT_EQ(cells[i], first[i] & second[i]) << i;
  EXPECT_EQ(Window(), board.find<vboard::SpiFlash>()->contents());

  // An erase of part of a sector clears the whole sector; one across a boundary clears both.
  ASSERT_EQ(flash.erase(kSector + 0xFF0, 0x20), 0);
  EXPECT_EQ(Cells(board, kSector, 0x2000), std::vector<uint8_t>(0x2000, 0xFF));

  ASSERT_EQ(flash.read(0x10, 4), 0);
  EXPECT_EQ(std::vector<uint8_t>(flash.data(), flash.data() + 4), (std::vector<uint8_t>{0x5A, 0xA5, 0xF0, 0x0F}));

  const auto& counters = board.find<vboard::SpiFlash>()->counters();
  EXPECT_EQ(counters.erases, 3u);
  EXPECT_EQ(counters.programs, 2u);
  EXPECT_EQ(counters.bytes_erased, 0x3000u);
  EXPECT_EQ(counters.bytes_programmed, 0x2000u);
}

TEST(SpiFlash, AWriteThroughTheWindowReachesNoCell) {
  vboard::Board& board = FreshBoard();
  const auto before = Window();
  HWAX_HANDLE h = nullptr;
  auto* p = static_cast<uint8_t*>(MapPhysToLin(0xFF000000 + kSector, 16, &h));
  ASSERT_NE(p, nullptr);
  p[0] = 0x00;
  UnmapPhysicalMemory(h, p);
  EXPECT_EQ(Window(), before);
  EXPECT_EQ(board.find<vboard::SpiFlash>()->contents(), before);
}

// The window has no copy of its own: a mapping kept open while the flash is programmed reads
// the new cells, and a write through it stays in the mapping and never reaches a cell.
TEST(SpiFlash, AnOpenMappingOfTheWindowShowsTheCellsAsTheyChange) {
  vboard::Board& board = FreshBoard();
  HWAX_HANDLE h = nullptr;
  auto* p = static_cast<uint8_t*>(MapPhysToLin(0xFF000000 + kSector, 16, &h));
  ASSERT_NE(p, nullptr);
  FlashRequests flash;
  flash.enable();
  flash.erase(kSector, 0x1000);
  EXPECT_EQ(p[0], 0xFF);
  flash.write(kSector, Pattern(16, 0x40));
  EXPECT_EQ(std::vector<uint8_t>(p, p + 16), Pattern(16, 0x40));
  p[1] = 0;
  EXPECT_EQ(board.find<vboard::SpiFlash>()->data()[kSector + 1], Pattern(16, 0x40)[1]);
  UnmapPhysicalMemory(h, p);
  EXPECT_EQ(board.find<vboard::SpiFlash>()->data()[kSector + 1], Pattern(16, 0x40)[1]);
}

TEST(SpiFlash, RefusesRequestsItCannotCarryOut) {
  vboard::Board& board = FreshBoard();
  const auto before = board.find<vboard::SpiFlash>()->contents();
  FlashRequests flash;
  EXPECT_EQ(flash.erase(kSector, 0x1000), 1) << "flash access not enabled";
  EXPECT_EQ(flash.write(kSector, Pattern(16, 0)), 1);
  flash.enable();
  EXPECT_EQ(flash.erase(0xFFF000, 0x2000), 1) << "past the end";
  EXPECT_EQ(flash.read(0, 0x20001), 1) << "more than the data buffer";
  flash.disable();
  EXPECT_EQ(flash.erase(kSector, 0x1000), 1);
  EXPECT_EQ(board.find<vboard::SpiFlash>()->contents(), before);
  EXPECT_EQ(flash.read(0x10, 4), 0) << "reading needs no enable";
}

TEST(SpiFlash, ClearNvIsNotedForTheNextRestart) {
  vboard::Board& board = FreshBoard();
  const auto before = board.find<vboard::SpiFlash>()->contents();
  FlashRequests flash;
  EXPECT_FALSE(board.find<vboard::FlashService>()->clear_nv_pending());
  EXPECT_EQ(flash.clear_nv(), 0);
  EXPECT_TRUE(board.find<vboard::FlashService>()->clear_nv_pending());
  EXPECT_TRUE(board.find<vboard::FlashService>()->requests().back().clear_nv);
  EXPECT_EQ(board.find<vboard::SpiFlash>()->contents(), before) << "nothing is erased at once";
}

struct FaultCase {
  const char* name;
  nlohmann::json rule;
  uint8_t erase_status, write_status;
  // What the sector holds after erase + program of 0x00..: per byte, from the data.
  uint8_t (*expected)(uint32_t index, uint8_t data, uint8_t before);
};

class FlashFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FlashFaults, ActAsTheRuleSays) {
  const FaultCase& c = GetParam();
  vboard::Board& board = FreshBoard({{"faults", {c.rule}}});
  const auto before = Cells(board, kSector, 0x1000);
  FlashRequests flash;
  flash.enable();
  auto data = Pattern(0x1000, 0x81);
  EXPECT_EQ(flash.erase(kSector, 0x1000), c.erase_status);
  EXPECT_EQ(flash.write(kSector, data), c.write_status);
  auto cells = Cells(board, kSector, 0x1000);
  for (uint32_t i = 0; i < 0x1000; ++i) ASSERT_EQ(cells[i], c.expected(i, data[i], before[i])) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FlashFaults,
    ::testing::Values(
        FaultCase{"sector_does_not_erase", {{"op", "flash.erase"}, {"address", "0x6D1000"}}, 0, 0,
                  [](uint32_t, uint8_t d, uint8_t b) { return uint8_t(d & b); }},
        FaultCase{"bits_stick",
                  {{"op", "flash.stuck_bits"}, {"address", "0x6D1010"}, {"params", {{"mask", "0x81"}, {"value", "0x01"}}}},
                  0, 0,
                  [](uint32_t i, uint8_t d, uint8_t) { return i == 0x10 ? uint8_t((d & 0x7E) | 0x01) : d; }},
        FaultCase{"erase_reports_failure", {{"op", "flash.erase_status"}, {"address", "0x6D1000"}}, 1, 0,
                  [](uint32_t, uint8_t d, uint8_t) { return d; }},
        FaultCase{"program_reports_failure", {{"op", "flash.program_status"}, {"address", "0x6D1000"}}, 0, 1,
                  [](uint32_t, uint8_t d, uint8_t) { return d; }},
        FaultCase{"other_sector_unaffected", {{"op", "flash.erase"}, {"address", "0x6D2000"}}, 0, 0,
                  [](uint32_t, uint8_t d, uint8_t) { return d; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpiFlash, KeepsItsContentsInTheStateDirectory) {
  ScratchDir scratch;
  auto dir = scratch.path() / "board";
  {
    vboard::Board& board = vboard::OpenDirectory(dir);
    FlashRequests flash;
    flash.enable();
    flash.erase(kSector, 0x1000);
    flash.write(kSector, Pattern(0x1000, 1));
    board.save();
  }
  vboard::Board& again = vboard::OpenDirectory(dir);
  EXPECT_EQ(Cells(again, kSector, 0x1000), Pattern(0x1000, 1));
  EXPECT_EQ(Window()[kSector + 1], Pattern(2, 1)[1]);
  EXPECT_EQ(std::filesystem::file_size(dir / "flash.bin"), 0x1000000u);

  // A flash.bin of the wrong size is refused, naming the file.
  std::ofstream(dir / "flash.bin", std::ios::binary | std::ios::trunc) << "short";
  try {
    vboard::OpenDirectory(dir);
    ADD_FAILURE() << "opened a board with a short flash.bin";
  } catch (const vboard::ProfileError& e) {
    EXPECT_NE(std::string(e.what()).find("flash.bin"), std::string::npos) << e.what();
  }
}

// Power loss after the third operation: the board halts there (the process goes on: the
// host decides), the state directory holds the first three operations and nothing of the
// fourth, which the halted board does not carry out.
TEST(SpiFlash, PowerLossHaltsTheBoardWithTheStateAsItStood) {
  ScratchDir scratch;
  auto dir = scratch.path() / "board";
  vboard::InitDirectory(dir);
  nlohmann::json profile = vboard::DefaultProfileWith({{"faults", {{{"op", "flash.power_loss"}, {"nth", 3}}}}});
  std::ofstream(dir / "profile.json") << profile.dump();
  vboard::Board& board = vboard::OpenDirectory(dir);
  std::vector<std::string> halts;
  board.set_halt_handler([&](const vboard::BoardHalt& halt) { halts.push_back(halt.detail); });
  FlashRequests flash;
  flash.enable();
  flash.erase(kSector, 0x1000);                 // 1
  flash.write(kSector, Pattern(0x1000, 0x10));  // 2
  flash.erase(kSector + 0x1000, 0x1000);        // 3: power is lost after it
  flash.write(kSector + 0x1000, Pattern(0x1000, 0x20));
  board.save();  // a halted board keeps what it saved at the halt
  ASSERT_TRUE(board.halted());
  EXPECT_EQ(board.halted()->kind, vboard::BoardHalt::kPowerLoss);
  EXPECT_EQ(halts, std::vector<std::string>{"power lost after flash operation 3 (erase at 0x6D2000)"});
  char detail[128] = {};
  EXPECT_EQ(HwaxBoardHalted(detail, sizeof detail), HWAX_HALT_POWER_LOSS);
  EXPECT_STREQ(detail, halts[0].c_str());
  EXPECT_EQ(board.find<vboard::SpiFlash>()->counters().programs, 1u) << "the fourth operation never reached the chip";
  const std::vector<uint8_t> saved = boardkit_test::ReadFileBytes(dir / "flash.bin");
  ASSERT_EQ(saved.size(), 0x1000000u);
  EXPECT_TRUE(std::equal(saved.begin() + kSector, saved.begin() + kSector + 0x1000, Pattern(0x1000, 0x10).begin()));
  EXPECT_TRUE(std::all_of(saved.begin() + kSector + 0x1000, saved.begin() + kSector + 0x2000,
                          [](uint8_t b) { return b == 0xFF; }));
}

}  // namespace
}  // namespace firmware_test
