// Several runs on one board: writers are serialised by the board's lock, so none loses
// another's change; a reader waits for a writer and never writes; a run that cannot get the
// board in time says which process holds it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include <nlohmann/json.hpp>

#include "platform/vboard/board.h"
#include "firmware/capsule.h"
#include "firmware/firmware_image.h"
#include "firmware/flash_layout.h"
#include "platform/vboard/state_dir.h"
#include "platform/vboard/state_lock.h"
#include "tool_runs.h"

namespace board_state_test {
namespace {

namespace fw = firmware;

class SharedBoard : public ToolRunTest {
 protected:
  void SetUp() override { vboard::InitDirectory(board()); }

  // A capsule of the installed firmware with FV_MAIN at another revision.
  fs::path NewCapsule() {
    fw::FirmwareSpec next;
    next.revisions["FV_MAIN"] = 2;
    new_rom_ = fw::BuildFirmwareImage(next);
    WriteBytes(scratch("new.cap"), fw::BuildCapsule(new_rom_, fw::kDefaultCapsuleKey));
    return scratch("new.cap");
  }
  std::vector<uint8_t> Region(const std::vector<uint8_t>& image, const char* name) const {
    const fw::FlashRegion* r = fw::FindRegion(name);
    return {image.begin() + r->offset, image.begin() + r->offset + r->size};
  }
  std::vector<uint8_t> new_rom_;
};

TEST_F(SharedBoard, TwoItemSavesAndAVariableWriteStartedTogetherKeepAllThree) {
  Child fast(BOARDCTL_PATH, BoardctlArgs({"set", "Fast Boot", "1", "--save"}), io());
  Child g3(BOARDCTL_PATH, BoardctlArgs({"set", "Boot mode afer G3", "1", "--save"}), io());
  Child var(BOARDCTL_PATH, BoardctlArgs({"board", "var", "set", "OsIndications", "0", "0x40", "--size", "1"}), io());
  for (Child* c : {&fast, &g3, &var}) {
    Outcome o = c->wait();
    EXPECT_EQ(o.exit_code, 0) << o.err;
  }
  const std::vector<uint8_t> setup = VariableData(board(), "Setup");
  ASSERT_GT(setup.size(), 0xD11u);
  EXPECT_EQ(setup[0x02], 1) << "Fast Boot";
  EXPECT_EQ(setup[0xD11], 1) << "Boot mode afer G3";
  EXPECT_EQ(VariableData(board(), "OsIndications").at(0), 0x40);
  EXPECT_EQ(Leftovers(board()), std::vector<std::string>{});
}

TEST_F(SharedBoard, AGetStartedDuringAnUpdateLeavesTheUpdatedFlash) {
  const fs::path capsule = NewCapsule();
  Child update(FLASHTOOL_PATH, FlashtoolArgs({"update", capsule.string(), "--yes"}), io());
  Child get(BOARDCTL_PATH, BoardctlArgs({"get", "Fast Boot"}), io());
  Outcome u = update.wait(), g = get.wait();
  EXPECT_EQ(u.exit_code, 0) << u.err;
  EXPECT_EQ(g.exit_code, 0) << g.err;
  EXPECT_EQ(Region(ReadBytes(board() / "flash.bin"), "FV_MAIN"), Region(new_rom_, "FV_MAIN"));
}

// What a run that looks without changing anything leaves: flash.bin is the same file.
TEST_F(SharedBoard, RunsThatChangeNothingWriteNoFile) {
  const fs::path good = NewCapsule();
  std::vector<uint8_t> bad_bytes = ReadBytes(good);
  bad_bytes[0x1000 + 0x690000] ^= 1;  // the tag no longer matches
  WriteBytes(scratch("bad.cap"), bad_bytes);
  ASSERT_EQ(Boardctl({"board", "var", "set", "OsIndications", "0", "0x40", "--size", "1"}).exit_code, 0);
  struct stat before {};
  ASSERT_EQ(::stat((board() / "flash.bin").c_str(), &before), 0);
  // Every file by name with its inode and modification time: a file written anew shows.
  const auto files_before = [&] {
    std::map<std::string, std::tuple<ino_t, time_t, long>> files;
    for (const auto& e : fs::directory_iterator(board())) {
      if (vboard::IsLockFile(e.path().filename().string())) continue;  // the lock's page moves on
      struct stat st {};
      ::stat(e.path().c_str(), &st);
      files[e.path().filename().string()] = {st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
    return files;
  };
  const auto names_of = [](const auto& files) {
    std::vector<std::string> names;
    for (const auto& [name, stat] : files) names.push_back(name);
    return names;
  };
  const std::vector<std::string> names = names_of(files_before());

  struct Case {
    bool flashtool;
    std::vector<std::string> args;
    int exit_code;
    bool refused;  // stopped before anything ran: no file is written, clock.json included
  };
  const Case cases[] = {
      {false, {"get", "Fast Boot"}, 0, false},
      {false, {"board", "var", "get", "Setup"}, 0, false},
      {true, {"check", good.string()}, 0, false},
      {true, {"update", scratch("bad.cap").string(), "--yes"}, 1, false},
      {false, {"set", "Fast Boot", "7", "--save"}, 2, true},  // a value the item refuses
      {true, {"check", good.string(), "--flags", ",,,"}, 2, true},
      {false, {"script", board().string()}, 2, true},  // a folder is no script
  };
  for (const Case& c : cases) {
    const auto files_at_start = files_before();
    Outcome o = c.flashtool ? Flashtool(c.args) : Boardctl(c.args);
    EXPECT_EQ(o.exit_code, c.exit_code) << c.args[0] << ": " << o.err;
    struct stat after {};
    ASSERT_EQ(::stat((board() / "flash.bin").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.args[0] << " replaced flash.bin";
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.args[0];
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.args[0];
    EXPECT_EQ(names_of(files_before()), names) << c.args[0];
    if (c.refused) { EXPECT_EQ(files_before() == files_at_start, true) << c.args[0] << " wrote a file"; }
  }
}

TEST_F(SharedBoard, ARunThatCannotGetTheBoardSaysWhoHoldsIt) {
  const std::map<std::string, std::string> no_wait = {{"BOARDKIT_LOCK_WAIT_MS", "0"}};
  const std::string holder = "process " + std::to_string(::getpid());
  struct Case {
    vboard::Access held;
    std::vector<std::string> args;
    bool refused;
  };
  const Case cases[] = {
      {vboard::Access::kWrite, {"board", "var", "set", "OsIndications", "0", "0x40", "--size", "1"}, true},
      {vboard::Access::kWrite, {"get", "Fast Boot"}, true},
      {vboard::Access::kRead, {"board", "var", "set", "OsIndications", "0", "0x40", "--size", "1"}, true},
      {vboard::Access::kRead, {"get", "Fast Boot"}, false},  // readers share the board
  };
  for (const Case& c : cases) {
    vboard::OpenDirectory(board(), c.held);
    Outcome o = Boardctl(c.args, no_wait);
    CloseBoard();
    if (c.refused) {
      EXPECT_EQ(o.exit_code, 2) << c.args[0];
      EXPECT_NE(o.err.find("in use by " + holder), std::string::npos) << o.err;
      EXPECT_NE(o.err.find("retry"), std::string::npos) << o.err;
      EXPECT_EQ(o.err.find("board init"), std::string::npos) << "starting afresh would not help: " << o.err;
    } else {
      EXPECT_EQ(o.exit_code, 0) << o.err;
    }
  }
  Outcome later = Boardctl({"board", "var", "set", "OsIndications", "0", "0x40", "--size", "1"}, no_wait);
  EXPECT_EQ(later.exit_code, 0) << "the board is free again: " << later.err;
}

// The order, shown without timing: while a reader holds the board, a writer queues; a reader
// that comes after the writer is kept out until the writer is done, and then sees its change.
TEST_F(SharedBoard, AReaderThatComesAfterAWaitingWriterWaitsForIt) {
  vboard::OpenDirectory(board(), vboard::Access::kRead);
  Child writer(BOARDCTL_PATH, BoardctlArgs({"set", "Fast Boot", "1", "--save"}), io());
  while (vboard::BoardLock::Waiting(board()) == 0 && !writer.finished()) {
  }
  ASSERT_FALSE(writer.finished()) << writer.wait().err;
  Outcome late = Boardctl({"get", "Fast Boot"}, {{"BOARDKIT_LOCK_WAIT_MS", "0"}});
  EXPECT_EQ(late.exit_code, 2) << "a reader got past a waiting writer: " << late.out;
  EXPECT_NE(late.err.find("in use"), std::string::npos) << late.err;
  CloseBoard();
  Outcome w = writer.wait();
  EXPECT_EQ(w.exit_code, 0) << w.err;
  EXPECT_EQ(VariableData(board(), "Setup").at(0x02), 1);
}

TEST_F(SharedBoard, LockFilesThatAreNotPlainFilesAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"a dangling symlink", [&](const fs::path& f) { fs::create_symlink(scratch("elsewhere"), f); }, "symbolic link"},
      {"a directory", [](const fs::path& f) { fs::create_directory(f); }, "Is a directory"},
      {"a FIFO", [](const fs::path& f) { ::mkfifo(f.c_str(), 0644); }, "not a plain file"},
  };
  for (const char* name : {vboard::kLockFileName, vboard::kLockQueueFileName}) {
    const fs::path lock = board() / name;
    for (const Case& c : cases) {
      fs::remove(lock);
      c.make(lock);
      Outcome o = Boardctl({"get", "Fast Boot"});
      EXPECT_EQ(o.exit_code, 2) << name << ", " << c.what;
      EXPECT_NE(o.err.find(c.reason), std::string::npos) << name << ", " << c.what << ": " << o.err;
      EXPECT_EQ(o.err.find("board init"), std::string::npos) << c.what << ": " << o.err;
      EXPECT_FALSE(fs::exists(fs::symlink_status(scratch("elsewhere")))) << c.what << ": a file made at the target";
      fs::remove(lock);
    }
  }
}

TEST_F(SharedBoard, AWaitBudgetOutOfRangeIsACleanError) {
  for (const char* text : {"9223372036854775", "86400001", "-1", "1e3", "12ms", " 5"}) {
    Outcome o = Boardctl({"get", "Fast Boot"}, {{"BOARDKIT_LOCK_WAIT_MS", text}});
    EXPECT_EQ(o.exit_code, 2) << text << ": " << o.out;
    EXPECT_NE(o.err.find(std::string("BOARDKIT_LOCK_WAIT_MS=") + text + ": not a whole number"), std::string::npos)
        << o.err;
  }
  EXPECT_EQ(Boardctl({"get", "Fast Boot"}, {{"BOARDKIT_LOCK_WAIT_MS", "86400000"}}).exit_code, 0);
}

// A disk that cannot take the board's files (here a file size limit, so the system says "File
// too large"; the tools ignore SIGXFSZ themselves): the run fails with exit status 2 and the
// system's reason, never a signal, prints one JSON document that says the save failed and why
// (with `error`, as every failure has), and the board's files are as they were.
TEST_F(SharedBoard, ASaveThatFailsIsReportedWithTheSystemsReason) {
  const fs::path capsule = NewCapsule();
  const std::vector<uint8_t> flash = ReadBytes(board() / "flash.bin");
  const std::vector<uint8_t> setup = VariableData(board(), "Setup");
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    const char* kilobytes;
    bool result;  // a result document that says board_saved: false, else only the error
  };
  const fs::path fresh = scratch("fresh");
  const Case cases[] = {
      {FLASHTOOL_PATH, FlashtoolArgs({"--json", "update", "--yes", capsule.string()}), "1024", true},
      // The BIOS's own update stages the 16 MiB capsule as pending_capsule.bin.
      {FLASHTOOL_PATH, FlashtoolArgs({"--json", "--caller-id", "0x0200", "update", "--yes", capsule.string()}), "16385",
       true},
      {BOARDCTL_PATH, BoardctlArgs({"--json", "set", "Fast Boot", "1", "--save"}), "1", true},
      // A first use below the flash's 16 MiB: the cells' memory and flash.bin.
      {BOARDCTL_PATH, {"--board", fresh.string(), "--json", "items"}, "1000", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-c", "ulimit -f " + std::string(c.kilobytes) + "; exec \"$0\" \"$@\"", c.tool};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = Child("/bin/bash", args, io()).wait();
    const std::string what = c.args.back() + " at " + c.kilobytes + " KiB";
    EXPECT_EQ(o.exit_code, 2) << what << ": " << o.err;
    EXPECT_NE(o.err.find("File too large"), std::string::npos) << what << ": " << o.err;
    ASSERT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << what << ": one document: " << o.out;
    const nlohmann::json result = nlohmann::json::parse(o.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << what << ": " << o.out;
    EXPECT_NE(result.value("error", "").find("File too large"), std::string::npos) << what << ": " << o.out;
    if (c.result) {
      EXPECT_EQ(result.value("board_saved", true), false) << what << ": " << o.out;
      const std::string why = result.value("save_error", "");
      EXPECT_NE(why.find("File too large"), std::string::npos) << why;
      EXPECT_NE(why.find("nothing was saved, the board's files are as they were"), std::string::npos) << why;
    }
  }
  EXPECT_EQ(ReadBytes(board() / "flash.bin"), flash);
  EXPECT_EQ(VariableData(board(), "Setup"), setup);
  EXPECT_FALSE(fs::exists(board() / "pending_capsule.bin"));
  EXPECT_EQ(Leftovers(board()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(fresh / "profile.json"));
  EXPECT_EQ(Leftovers(fresh), std::vector<std::string>{});
}

TEST(BoardLockText, WaitsAreGivenToTheMillisecond) {
  for (auto [ms, text] : {std::pair{0L, "0 ms"}, {250L, "250 ms"}, {1000L, "1 s"}, {1500L, "1.5 s"},
                          {1050L, "1.05 s"}, {30000L, "30 s"}, {86400001L, "86400.001 s"}})
    EXPECT_EQ(vboard::BoardLock::WaitText(ms), text);
}

}  // namespace
}  // namespace board_state_test
