// What flashtool promises a person: a run that is cancelled, dry or refused changes nothing
// the board keeps; a capsule for another board is refused before any driver call; an
// update is verified by reading it back; every --json run ends in one object.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <sys/wait.h>

#include "flashtool_fixture.h"
#include "flup_codes.h"
#include "platform/hwax/hwax_control.h"
#include "firmware/firmware_image.h"
#include "firmware/flash_layout.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/profile_source.h"

namespace flashtool_test {
namespace {

namespace fw = firmware;

// Blank lines don't count, and a file that can't be opened yields no lines, so a trace that was
// never created counts as 0 just like an empty one.
size_t Lines(const fs::path& file) {
  std::ifstream in(file);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) n += !line.empty();
  return n;
}

// One run of the tool and what it must answer. The expectations that are the same for all cases
// (flash bytes, chip operations, ClearNV, pending capsule) stay in the test body, so a new case
// gets them without asking.
struct Untouched {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::vector<std::string> args;  // "@x" is the path of scratch file x
  Terminal terminal;
  int code;
  std::string says;         // on stdout or stderr
  // False makes the test demand an empty trace. True merely permits calls: a case that sets it
  // doesn't fail if none are made.
  bool driver_calls;        // whether the run may reach the driver at all
};

// FlashtoolTest is a fixture already, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second testing::Test base.
class NothingChanges : public FlashtoolTest, public ::testing::WithParamInterface<Untouched> {};

TEST_P(NothingChanges, LeavesTheFlashAndTheNextRestartAlone) {
  fw::FirmwareSpec next;
  next.revisions["FV_MAIN"] = 2;
  WriteBytes(File("new.rom"), fw::BuildFirmwareImage(next));
  ASSERT_EQ(Flashtool({"capsule", "build", File("new.rom").string(), File("new.cap").string()}).code, 0);
  fw::FirmwareSpec other;
  other.rom_ids[0].model = "QV-X999-T1-K2";
  WriteBytes(File("other.rom"), fw::BuildFirmwareImage(other));
  ASSERT_EQ(Flashtool({"capsule", "build", File("other.rom").string(), File("other.cap").string()}).code, 0);
  fw::FirmwareSpec anonymous;
  anonymous.rom_ids.clear();
  WriteBytes(File("anonymous.rom"), fw::BuildFirmwareImage(anonymous));
  ASSERT_EQ(Flashtool({"capsule", "build", File("anonymous.rom").string(), File("anonymous.cap").string()}).code, 0);
  const auto before = SavedFlash();

  std::vector<std::string> args{"--trace", File("trace.jsonl").string()};
  for (std::string a : GetParam().args) args.push_back(a[0] == '@' ? File(a.substr(1)).string() : a);
  ToolRun r = Flashtool(args, GetParam().terminal);
  EXPECT_EQ(r.code, GetParam().code) << r.err;
  EXPECT_NE((r.out + r.err).find(GetParam().says), std::string::npos) << r.out << r.err;
  EXPECT_EQ(SavedFlash(), before);
  EXPECT_TRUE(Flash().operations().empty());
  EXPECT_EQ(HwaxClearNvScheduled(), 0) << "no ClearNV waits for the next restart";
  EXPECT_EQ(HwaxPendingCapsule(), 0);
  if (!GetParam().driver_calls) { EXPECT_EQ(Lines(File("trace.jsonl")), 0u) << "no driver call was made"; }
}

// The exit codes tell the outcomes apart: 0 for a check that passed, 1 for a no at the question, 2
// for a refusal before the driver is reached, 4 for a flash that differs from the capsule. The
// cancelled cases allow driver calls because the library's check runs before the question is
// asked.
INSTANTIATE_TEST_SUITE_P(
    Cases, NothingChanges,
    ::testing::Values(
        Untouched{"cancelled_with_clear_nvram",
                  {"update", "@new.cap", "--flags", "clear-nvram"},
                  {.input = "n\n", .interactive = true},
                  1,
                  "nothing was written and nothing was scheduled",
                  true},
        Untouched{"partial_cancelled_with_clear_nvram",
                  {"update", "@new.cap", "--flags", "partial,clear-nvram"},
                  {.input = "n\n", .interactive = true},
                  1,
                  "counting pass goes through 100 blocks",
                  true},
        Untouched{"check_with_clear_nvram",
                  {"check", "@new.cap", "--flags", "clear-nvram"},
                  {},
                  0,
                  "is sent by the update; this check did not send it",
                  true},
        Untouched{"no_terminal_without_yes", {"update", "@new.cap"}, {}, 2, "give --yes to update without asking", false},
        Untouched{"capsule_for_another_model",
                  {"update", "--yes", "@other.cap"},
                  {},
                  2,
                  "the capsule is for another board: its firmware is platform R7314, model QV-X999-T1-K2, customer SI",
                  false},
        Untouched{"check_of_a_capsule_for_another_model", {"check", "@other.cap"}, {}, 2, "for another board", false},
        Untouched{"capsule_without_rom_id", {"update", "--yes", "@anonymous.cap"}, {}, 2, "carries no ROM-id", false},
        Untouched{"verify_of_a_changed_capsule", {"verify", "@new.cap"}, {}, 4, "blocks of FV_MAIN (0x006D", false},
        Untouched{"verify_of_a_capsule_for_another_model", {"verify", "@other.cap"}, {}, 2, "for another board", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashtoolTest, ForceInstallsACapsuleForAnotherBoard) {
  fw::FirmwareSpec other;
  // A single differing field is enough to make it another board's capsule.
  other.rom_ids[0].customer = "XY";
  WriteBytes(File("other.rom"), fw::BuildFirmwareImage(other));
  ASSERT_EQ(Flashtool({"capsule", "build", File("other.rom").string(), File("other.cap").string()}).code, 0);
  ToolRun r = Flashtool({"--json", "--force", "update", "--yes", File("other.cap").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("going on because of --force"), std::string::npos) << r.err;
  // Forcing doesn't hide the mismatch: the report records that it was overridden and still shows
  // the capsule's own customer.
  EXPECT_EQ(r.json()["identity"]["forced"], true);
  EXPECT_EQ(r.json()["identity"]["capsule"]["customer"], "XY");
}

// A bit that stays 0: the library retries the block, then stops with the write failure. The
// tool still reads the flash back and names what differs, and the run ends with the failure.
TEST_F(FlashtoolTest, ABlockThatDoesNotReadBackStopsTheUpdateAndTheVerifyNamesIt) {
  fw::FirmwareSpec next;
  next.revisions["FV_MAIN"] = 2;
  const auto fresh = fw::BuildFirmwareImage(next);
  const auto installed = fw::BuildFirmwareImage({});
  uint32_t stuck = 0x6D2000;
  while (!(fresh[stuck] & 1) || fresh[stuck] == installed[stuck]) ++stuck;
  const uint32_t block = stuck & ~0xFFFu;
  const std::string stuck_rule = R"({"op": "flash.stuck_bits", "address": ")" + std::to_string(stuck) +
                                 R"(", "params": {"mask": "0x01", "value": 0}})";
  WriteBytes(File("new.rom"), fresh);
  ASSERT_EQ(Flashtool({"capsule", "build", File("new.rom").string(), File("new.cap").string()}).code, 0);

  InitBoard({{"faults", {nlohmann::json::parse(stuck_rule)}}});
  ToolRun r = Flashtool({"--json", "update", "--yes", File("new.cap").string()});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.json()["status_name"], "STATUS_FLASH_WRITE_FAILED");
  EXPECT_EQ(r.json()["message"], "Flash write failed: FV_MAIN does not read back.");
  EXPECT_EQ(r.json()["verify"]["result"], "failed");
  // The stuck block and what the update never reached (NVRAM, erased first, among it).
  const nlohmann::json differing = r.json()["verify"]["differing_blocks"];
  const nlohmann::json stuck_block = {{"offset", block}, {"offset_hex", flashtool::Hex32(block)}, {"region", "FV_MAIN"}};
  EXPECT_NE(std::find(differing.begin(), differing.end(), stuck_block), differing.end()) << differing;
  EXPECT_GE(r.json()["done"]["blocks"]["failed"], 1);

  // In words: what the update did, then the failure.
  InitBoard({{"faults", {nlohmann::json::parse(stuck_rule)}}});
  r = Flashtool({"update", "--yes", File("new.cap").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("verify FAILED: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("update stopped, the library says \"Flash write failed: FV_MAIN does not read back.\"\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("flashtool: update failed: 0x80000030 STATUS_FLASH_WRITE_FAILED: "), std::string::npos)
      << r.err;
  // verify without writing agrees, and writes nothing.
  const auto after = SavedFlash();
  r = Flashtool({"--json", "verify", File("new.cap").string()});
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_EQ(r.json()["result"], "differ");
  EXPECT_TRUE(Flash().operations().empty());
  EXPECT_EQ(SavedFlash(), after);
}

TEST_F(FlashtoolTest, AFailedReadIsOneObjectWithoutAFile) {
  // Builds the board's firmware without a ROM-id, which makes the read fail with STATUS_NOT_FOUND.
  InitBoard({{"spi_flash", {{"firmware", {{"rom_id", false}}}}}});
  ToolRun r = Flashtool({"--json", "read", File("image.rom").string()});
  EXPECT_EQ(r.code, 1);
  // The first newline must also be the last character, so a second line of output would fail.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
  EXPECT_EQ(r.json()["status_name"], "STATUS_NOT_FOUND");
  EXPECT_FALSE(r.json().contains("file"));
  EXPECT_FALSE(r.json().contains("length"));
  EXPECT_FALSE(fs::exists(File("image.rom")));
}

// Power lost in the middle of an update: the run ends with status 3, the state directory
// shows an update in progress (CMOS 0x6E = 0x5A, NVRAM erased, FV_MAIN not yet written) and
// stdout holds one object that says so.
TEST_F(FlashtoolTest, PowerLossLeavesAnInterruptedUpdateToExamine) {
  InitBoard({{"faults", {{{"op", "flash.power_loss"}, {"nth", 100}}}}});
  fw::FirmwareSpec next;
  next.revisions["FV_MAIN"] = 2;
  WriteBytes(File("new.rom"), fw::BuildFirmwareImage(next));
  ASSERT_EQ(Flashtool({"capsule", "build", File("new.rom").string(), File("new.cap").string()}).code, 0);
  const auto before = SavedFlash();
  // The in-process runs left the board open, holding its lock; the child must get it.
  vboard::OpenProfile(vboard::DefaultProfile());
  // The tool runs as a process of its own, so the test gets a real exit status and can then
  // examine the files left in the state directory. The shell's redirections keep the JSON apart
  // from the messages.
  std::string command = std::string(FLASHTOOL_TEST_EXECUTABLE) + " --json --board " + board_dir().string() +
                        " --library " + FLASHTOOL_TEST_LIBRARY + " update --yes " + File("new.cap").string() + " >" +
                        File("out").string() + " 2>" + File("err").string();
  int status = std::system(command.c_str());
  // WEXITSTATUS means something only after a normal exit, so a child killed by a signal must stop
  // the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  std::ifstream err(File("err"));
  std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("power lost after flash operation 100"), std::string::npos) << text;
  // Filled by hand from the child's output, to use the same json() as the in-process runs.
  ToolRun out;
  const auto printed = ReadBytes(File("out"));
  out.out.assign(printed.begin(), printed.end());
  EXPECT_EQ(out.out.find('\n'), out.out.size() - 1) << "one line: " << out.out;
  EXPECT_EQ(out.json()["command"], "update");
  EXPECT_EQ(out.json()["stage"], "update");
  EXPECT_EQ(out.json()["power_lost"], true);
  EXPECT_EQ(out.json()["erased_blocks"].get<int>() + out.json()["programs"].get<int>(), 100)
      << "the requests the tool saw, up to the one the power loss cut";

  auto flash = SavedFlash();
  // 0x30000 bytes in sectors of 0x1000 make the 48. All 0xFF means erased and not yet programmed.
  EXPECT_TRUE(std::all_of(flash.begin() + 0x500000, flash.begin() + 0x530000, [](uint8_t b) { return b == 0xFF; }))
      << "the 48 NVRAM sectors were erased";
  EXPECT_TRUE(std::equal(flash.begin() + 0x6D0000, flash.begin() + 0xCC0000, before.begin() + 0x6D0000))
      << "FV_MAIN was not reached";
  nlohmann::json ports = nlohmann::json::parse(std::ifstream(board_dir() / "side_ports.json"));
  std::istringstream cmos(ports["cmos"].get<std::string>());
  // The CMOS is saved as text, one token for each byte, so after splitting at white space the
  // index is the CMOS address. The size is asserted first because 0x6E is used as an index.
  std::vector<std::string> bytes{std::istream_iterator<std::string>(cmos), std::istream_iterator<std::string>()};
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(bytes[0x6E], "5A") << "the update's in-progress mark";
}

// The same loss without --json: the text says what was erased and written, and what to do.
TEST_F(FlashtoolTest, PowerLossInTextSaysWhatWasWrittenAndWhatToDoNext) {
  InitBoard({{"faults", {{{"op", "flash.power_loss"}, {"nth", 100}}}}});
  fw::FirmwareSpec next;
  next.revisions["FV_MAIN"] = 2;
  WriteBytes(File("new.rom"), fw::BuildFirmwareImage(next));
  ASSERT_EQ(Flashtool({"capsule", "build", File("new.rom").string(), File("new.cap").string()}).code, 0);
  vboard::OpenProfile(vboard::DefaultProfile());
  const std::string command = std::string(FLASHTOOL_TEST_EXECUTABLE) + " --board " + board_dir().string() +
                              " --library " + FLASHTOOL_TEST_LIBRARY + " update --yes " + File("new.cap").string() +
                              " >/dev/null 2>" + File("err").string();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  const auto bytes = ReadBytes(File("err"));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("flashtool: update stopped by the power loss in its update: "), std::string::npos) << text;
  EXPECT_NE(text.find(" blocks of 4 KiB erased, "), std::string::npos) << text;
  EXPECT_NE(text.find("(NVRAM"), std::string::npos) << text;
  EXPECT_NE(text.find("Run the same update again; 'flashtool verify CAPSULE'"), std::string::npos) << text;
}

}  // namespace
}  // namespace flashtool_test
