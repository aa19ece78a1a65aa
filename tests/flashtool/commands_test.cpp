// flashtool's other commands and its refusals: version, read, precheck, capsule info, bad
// input that never reaches the library, output files, the trace, exit codes.
#include <cstdlib>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>

#include "flashtool_fixture.h"
#include "flup_codes.h"
#include "firmware/capsule.h"
#include "firmware/firmware_image.h"
#include "firmware/flash_layout.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/profile_source.h"
#include "progress_bar.h"

namespace flashtool_test {
namespace {

namespace fw = firmware;

TEST_F(FlashtoolTest, VersionShowsTheLibrarysConstants) {
  ToolRun r = Flashtool({"--json", "version"});
  ASSERT_EQ(r.code, 0) << r.err;
  nlohmann::json j = r.json();
  EXPECT_EQ(j["sw_version"], 4);
  EXPECT_EQ(j["mb"], "QV-N215L-T3-K8");
  EXPECT_EQ(j["model_string"], "QV-N215L-T3 K8");
  EXPECT_EQ(j["date"], "09/28/2024");
  EXPECT_EQ(j["flash_size"], 0x01000000);
  EXPECT_EQ(j["status_name"], "STATUS_SUCCESS");
}

TEST_F(FlashtoolTest, ReadWritesTheBiosPartAndFillsTheRestWithErasedBytes) {
  ToolRun r = Flashtool({"read", File("image.rom").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("filled with 0xFF"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("not a dump of the chip"), std::string::npos) << r.out;
  auto image = ReadBytes(File("image.rom"));
  auto flash = SavedFlash();
  ASSERT_EQ(image.size(), 0x1000000u);
  EXPECT_TRUE(std::all_of(image.begin(), image.begin() + 0x500000, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::equal(image.begin() + 0x500000, image.end(), flash.begin() + 0x500000));

  // Never over an existing file without --force.
  WriteBytes(File("image.rom"), {1, 2, 3});
  r = Flashtool({"read", File("image.rom").string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(ReadBytes(File("image.rom")), (std::vector<uint8_t>{1, 2, 3}));
  r = Flashtool({"--force", "read", File("image.rom").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadBytes(File("image.rom")).size(), 0x1000000u);
}

TEST_F(FlashtoolTest, PrechecksAnswerFromTheBoard) {
  InitBoard({{"spi_flash", {{"firmware", {{"me_version", "16.1.30.2306"}}}}},
             {"variables", {{{"name", "AmiWrapperSetup"}, {"guid", "C61C31A3-CB5D-46DD-9FE5-8A82BBC72483"},
                             {"data", "00 00 00 07 00 00"}}}}});
  struct Case {
    const char* type;
    int code;
    uint32_t status, result;
  };
  for (const Case& c : {Case{"1", 0, 0, 1}, Case{"2", 0, 0, 1}, Case{"3", 0, 0, 5}, Case{"0x4", 1, 0xFFFFFFFF, 0}}) {
    SCOPED_TRACE(c.type);
    ToolRun r = Flashtool({"--json", "precheck", c.type});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.json()["status"], c.status);
    EXPECT_EQ(r.json()["result"], c.result);
  }
  ToolRun r = Flashtool({"precheck", "1"});
  EXPECT_NE(r.out.find("Please back up your Bitlocker recovery key"), std::string::npos) << r.out;
  r = Flashtool({"precheck", "4"});
  EXPECT_NE(r.err.find("0xFFFFFFFF STATUS_BAD_REQUEST"), std::string::npos) << r.err;
}

TEST_F(FlashtoolTest, CapsuleInfoTellsWhetherTheBoardWouldTakeIt) {
  fs::path capsule = InstalledCapsule();
  ToolRun r = Flashtool({"--json", "capsule", "info", capsule.string(), "--extract", File("rom").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  nlohmann::json j = r.json();
  EXPECT_EQ(j["tag"], "valid");
  EXPECT_EQ(j["image_size"], 0x01001000);
  EXPECT_EQ(j["image_size_hex"], "0x01001000");
  EXPECT_EQ(j["rom_id"]["model"], "QV-N215L-T3-K8");
  EXPECT_EQ(j["me_version"], "16.1.30.2307");
  EXPECT_EQ(ReadBytes(File("rom")), SavedFlash());

  // The same ROM tagged with another key is refused by this board.
  WriteBytes(File("other.cap"), fw::BuildCapsule(ReadBytes(File("rom")), "another key"));
  r = Flashtool({"--json", "capsule", "info", File("other.cap").string()});
  EXPECT_EQ(r.json()["tag"], "mismatch");
}

TEST_F(FlashtoolTest, CapsuleInfoShowsTheRegionMapAndWhetherTheFirmwareIsTheBoards) {
  fs::path capsule = InstalledCapsule();
  ToolRun r = Flashtool({"--json", "capsule", "info", capsule.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const nlohmann::json j = r.json();
  ASSERT_EQ(j["regions"].size(), fw::kRegions.size());
  EXPECT_EQ(j["regions"][8], nlohmann::json({{"name", "FV_MAIN"},
                                             {"offset", 0x006D0000},
                                             {"offset_hex", "0x006D0000"},
                                             {"size", 0x005F0000},
                                             {"size_hex", "0x005F0000"}}));
  EXPECT_EQ(j["identity"]["matches"], true);
  r = Flashtool({"capsule", "info", capsule.string()});
  EXPECT_NE(r.out.find("  FV_MAIN                      0x006D0000  5.94 MiB\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("identity      matches the installed firmware of "), std::string::npos) << r.out;

  fw::FirmwareSpec other;
  other.rom_ids[0].model = "QV-X999-T1-K2";
  WriteBytes(File("other.rom"), fw::BuildFirmwareImage(other));
  ASSERT_EQ(Flashtool({"capsule", "build", File("other.rom").string(), File("other.cap").string()}).code, 0);
  r = Flashtool({"--json", "capsule", "info", File("other.cap").string()});
  EXPECT_EQ(r.code, 0) << "info shows; only check and update refuse";
  EXPECT_EQ(r.json()["identity"]["matches"], false);
  EXPECT_EQ(r.json()["identity"]["capsule"]["model"], "QV-X999-T1-K2");
}

// Replacing a file is a rename over it: a device node or a FIFO would turn into a plain file.
TEST_F(FlashtoolTest, ReadRefusesAnOutputThatIsNotARegularFileEvenWithForce) {
  const fs::path fifo = File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (bool force : {false, true}) {
    std::vector<std::string> args = {"read", fifo.string()};
    if (force) args.push_back("--force");
    ToolRun r = Flashtool(args);
    EXPECT_EQ(r.code, 2) << force;
    EXPECT_NE(r.err.find(fifo.string() + " exists and is not a regular file (a FIFO)"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
}

struct BadInput {
  const char* name;
  std::vector<std::string> args;  // "@x" is replaced by the path of scratch file x
  std::string says;
};

class Refusals : public FlashtoolTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(Refusals, BadInputNeverReachesTheLibrary) {
  auto capsule = fw::BuildCapsule(fw::BuildFirmwareImage({}), fw::kDefaultCapsuleKey);
  WriteBytes(File("short"), std::vector<uint8_t>(20, 0));
  WriteBytes(File("cut.cap"), std::vector<uint8_t>(capsule.begin(), capsule.begin() + 0x800000));
  auto moved = capsule;
  moved[28] = 0x00, moved[29] = 0x20;  // the ROM image would run 4 KiB past the end
  WriteBytes(File("moved.cap"), moved);
  WriteBytes(File("good.cap"), capsule);
  WriteBytes(File("small.rom"), std::vector<uint8_t>(1000, 0xFF));
  fs::create_directories(File("folder"));

  std::vector<std::string> args;
  for (std::string a : GetParam().args) args.push_back(a[0] == '@' ? File(a.substr(1)).string() : a);
  const vboard::Board* current = &vboard::OpenProfile(vboard::DefaultProfile());
  ToolRun r = Flashtool(args);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
  EXPECT_EQ(&vboard::Current(), current) << "the board was not even opened";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        BadInput{"missing", {"check", "@nothing"}, "is not a regular readable file"},
        BadInput{"directory", {"update", "@folder"}, "is not a regular readable file"},
        BadInput{"shorter_than_a_header", {"check", "@short"}, "too short for a capsule header"},
        BadInput{"shorter_than_it_claims", {"update", "@cut.cap"}, "shorter than the 16781312 bytes its header claims"},
        BadInput{"rom_past_the_end", {"check", "@moved.cap"}, "runs past the end of the file"},
        BadInput{"unknown_flag", {"check", "@good.cap", "--flags", "partial,fast"}, "unknown flag \"fast\""},
        BadInput{"bad_caller_id", {"--caller-id", "0x1G", "check", "@good.cap"}, "is not a 32-bit number"},
        BadInput{"unknown_command", {"erase"}, "unknown command \"erase\" for flashtool (commands: help, version,"},
        BadInput{"missing_command", {"capsule"}, "flashtool capsule needs a command: build, info"},
        BadInput{"rom_of_the_wrong_size", {"capsule", "build", "@small.rom", "@out.cap"}, "a ROM image is the whole"},
        BadInput{"build_over_a_file", {"capsule", "build", "--from-board", "@good.cap"}, "exists; give --force"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashtoolTest, BadUsageUnderJsonIsAnErrorObject) {
  ToolRun r = Flashtool({"--json", "capsule", "erase"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.json()["command"], "capsule");
  EXPECT_EQ(r.json()["error"], "unknown command \"erase\" for flashtool capsule (commands: build, info)");
}

TEST_F(FlashtoolTest, ABareRomIsNotACapsule) {
  WriteBytes(File("bare.rom"), fw::BuildFirmwareImage({}));
  ToolRun r = Flashtool({"check", File("bare.rom").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("0x80001000 STATUS_NOT_CAPSULE: \"The file format is not correct."), std::string::npos) << r.err;
}

TEST_F(FlashtoolTest, TraceIsWrittenOnlyWhenAskedFor) {
  fs::path capsule = InstalledCapsule();
  ToolRun r = Flashtool({"--trace", File("trace.jsonl").string(), "check", capsule.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  std::ifstream in(File("trace.jsonl"));
  size_t lines = 0, smis = 0;
  for (std::string line; std::getline(in, line); ++lines) smis += line.find("\"SetPortValReg\"") != std::string::npos;
  EXPECT_GT(smis, 257u) << "the 257 capsule chunks, the verification, the availability query";
  EXPECT_GT(lines, smis);
  r = Flashtool({"--trace", File("trace.jsonl").string(), "check", capsule.string()});
  EXPECT_EQ(r.code, 2) << "the trace file exists";
}

TEST(FlashtoolCodes, FlagsByNameOrHex) {
  using flashtool::ParseFlags;
  EXPECT_EQ(ParseFlags(""), 0u);
  EXPECT_EQ(ParseFlags("partial,clear-nvram"), 0x900u);
  EXPECT_EQ(ParseFlags("0x1100"), 0x1100u);
  EXPECT_EQ(ParseFlags("1100"), 0x1100u);
  EXPECT_EQ(ParseFlags("direct-flash, 0x80000000"), 0x80000010u);
  EXPECT_EQ(flashtool::FlagsText(0x80000900), "partial,clear-nvram,0x80000000");
  EXPECT_EQ(flashtool::FlagsText(0), "none");
  EXPECT_EQ(std::string(flashtool::StatusName(0x80000022)), "STATUS_CALLER_REJECTED");
  // Caller classes: direct flash is bits 8-15 = 0x01 except 0x0101; id 0 drops the flags.
  EXPECT_TRUE(flashtool::LibraryWritesFlash(0x0100, 0));
  EXPECT_TRUE(flashtool::LibraryWritesFlash(0xABCD01FF, 0));
  EXPECT_FALSE(flashtool::LibraryWritesFlash(0x0101, 0));
  EXPECT_TRUE(flashtool::LibraryWritesFlash(0x0200, 0x10));
  EXPECT_FALSE(flashtool::LibraryWritesFlash(0, 0x10));
}

TEST(FlashtoolProgress, LineShowsBlocksRateAndTimeLeft) {
  EXPECT_EQ(flashtool::ProgressLine(2773, 2773, 0, 10), "[..........]  0/2773 blocks      0 blk/s  --:-- left");
  EXPECT_EQ(flashtool::ProgressLine(2000, 1000, 2.0, 10), "[#####.....]  1000/2000 blocks    500 blk/s  0:02 left");
  EXPECT_EQ(flashtool::ProgressLine(2773, 0, 5.0, 10), "[##########]  2773/2773 blocks    555 blk/s  0:00 left");
  EXPECT_EQ(flashtool::ProgressLine(100, 0xFFFFFFF0u, 1.0, 4), "[....]  0/100 blocks      0 blk/s  --:-- left")
      << "a counter wrapped below zero counts as nothing done";
}

}  // namespace
}  // namespace flashtool_test
