// Board profiles: the built-in one, syntax errors with line and column, bad and unknown keys
// with their JSON pointer, and reading settings back.
#include <gtest/gtest.h>

#include "fresh_board.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/profile.h"
#include "platform/vboard/profile_source.h"
#include "platform/vboard/state_dir.h"

using platform_test::ScratchDir;
using platform_test::WriteFile;

namespace {

// Runs the action and returns the text of the ProfileError it throws. Without one it returns a
// placeholder, so the caller's comparison fails with a readable message. Other exception types are
// not caught here and fail the test by themselves.
std::string ProfileErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const vboard::ProfileError& e) {
    return e.what();
  }
  return "(no ProfileError)";
}

TEST(Profile, BuiltInProfileBuildsTheDefaultBoard) {
  vboard::Board& board = vboard::OpenProfile(vboard::DefaultProfile(), "built-in profile");
  EXPECT_EQ(board.profile()["version"], 1);
  EXPECT_NE(board.memory().find_region("low_ram"), nullptr);
  EXPECT_EQ(board.memory().alloc_pool_base(), 0x20000000u);
  // 64u << 20 is 0x4000000 bytes, or 64 MiB.
  EXPECT_EQ(board.memory().alloc_pool_size(), 64u << 20);
  // Both accessors take a JSON pointer. number() also turns hex text into a value and returns its
  // second argument when the key is absent, hence the 7 below.
  EXPECT_EQ(board.number("/smi/command_port", 0), 0xB2u);
  EXPECT_EQ(board.number("/no/such/key", 7), 7u);
  EXPECT_EQ(board.setting("/memory/regions/0/name"), "low_ram");
}

TEST(Profile, SyntaxErrorNamesFileLineAndColumn) {
  ScratchDir dir;
  auto file = dir.path() / "bad.json";
  // On the third line the colon after "0x198" is left out. Two spaces, "msrs", a colon, a space,
  // the brace, the quoted key and a space fill columns 1 to 19, so the parser stumbles over the 5
  // in column 20.
  WriteFile(file, "{\n  \"version\": 1,\n  \"msrs\": {\"0x198\" 5}\n}\n");
  std::string message = ProfileErrorOf([&] { vboard::LoadProfileFile(file); });
  // rfind with position 0 can only match at the start, so this is a prefix test. The rest of the
  // message is the parser's own wording and is left open.
  EXPECT_EQ(message.rfind(file.string() + ":3:20: JSON syntax error", 0), 0u) << message;
}

// Numbers too large for a double escape the parser's syntax errors; they are profile errors
// with their place all the same.
TEST(Profile, ANumberOutOfRangeIsAProfileErrorWithItsPlace) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The place is the first character of the number, its minus sign included, counted from 1. In
  // "[0, 1, 2e308]" that is column 8. 2e308 lies just above the largest double, about 1.8e308.
  const Case cases[] = {
      {"{\"version\": 1e400}", "p.json:1:13: the number 1e400 is out of range"},
      {"{\n  \"msrs\": [-1E+999]}", "p.json:2:12: the number -1E+999 is out of range"},
      {"[0, 1, 2e308]", "p.json:1:8: the number 2e308 is out of range"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProfileErrorOf([&] { vboard::ParseProfileText(c.text, "p.json"); }), c.message);
}

TEST(Profile, BadValuesAndUnknownKeysNameTheFileAndKey) {
  // Array positions in the pointers count from 0. Five regions of 256 MiB make 1280 MiB, so the
  // fifth, /memory/regions/4, is the one that breaks the limit. A pool of 0x8000000 bytes at
  // 0xF8000000 ends at 0x100000000 and so encloses the flash at 0xFF000000; that clash is reported
  // under the device's name instead of a pointer.
  struct Case {
    nlohmann::json patch;
    const char* error;  // after "<file>: "
  } cases[] = {
      {{{"acpi2", 1}}, "/acpi2: unknown key"},
      {{{"version", 2}}, "/version: profile version 2 is not supported"},
      {{{"memory", {{"regions", {{{"name", "r"}, {"base", "0x1000"}, {"size", "lots"}}}}}}},
       "/memory/regions/0/size: \"lots\" is not a number"},
      {{{"memory", {{"regions", {{{"name", "r"}, {"base", 0}, {"size", 16}, {"colour", "red"}}}}}}},
       "/memory/regions/0/colour: unknown key"},
      {{{"memory", {{"regions", {{{"name", "r"}, {"base", "0x20000000"}, {"size", 16}}}}}}},
       "/memory/alloc_pool: allocation pool 0x20000000+0x4000000 overlaps the region \"r\" at 0x20000000+0x10"},
      {{{"version", 1.5}}, "/version: 1.5 is not a whole number"},
      {{{"memory", {{"alloc_pool", {{"base", "0xF8000000"}, {"size", "0x8000000"}}}}}},
       "device \"spi_flash\": memory region \"spi_flash\" at 0xFF000000+0x1000000 lies inside the allocation pool"},
      {{{"memory", {{"regions", {{{"name", "a"}, {"base", "0x100000000"}, {"size", "0x10000000"}},
                                 {{"name", "b"}, {"base", "0x200000000"}, {"size", "0x10000000"}},
                                 {{"name", "c"}, {"base", "0x300000000"}, {"size", "0x10000000"}},
                                 {{"name", "d"}, {"base", "0x400000000"}, {"size", "0x10000000"}},
                                 {{"name", "e"}, {"base", "0x500000000"}, {"size", "0x10000000"}}}}}}},
       "/memory/regions/4/size: the regions up to this one take 1280 MiB, more than the 1024 MiB"},
      {{{"msrs", {{"0x198", -1}}}}, "/msrs/0x198: must not be negative"},
      {{{"msrs", {{"IA32_PERF", 1}}}}, "/msrs/IA32_PERF: an MSR index is written as hex text"},
      {{{"smi", {{"command_port", "0x10000"}}}}, "/smi/command_port: 0x10000 is out of range"},
      {{{"ports", {{{"port", "0x61"}}, {{"port", "0x61"}}}}}, "/ports/1/port: port 0x61 is listed twice"},
      {{{"faults", {{{"op", "MapPhysToLin"}}, {{"op", "x"}, {"nth", "two"}}}}}, "/faults/1/nth:"},
      {{{"clock", {{"start", 5}}}}, "/clock/start: unknown key"},
  };
  for (const Case& c : cases) {
    std::string message = ProfileErrorOf([&] {
      // The file name is only a label for the messages; the profile is passed in as JSON and no
      // board.json is read.
      vboard::ValidateProfile(platform_test::CoreProfileWith(c.patch), "board.json");
    });
    EXPECT_EQ(message.rfind(std::string("board.json: ") + c.error, 0), 0u) << message;
  }
  // This profile is written out in full instead of going through CoreProfileWith, because it must
  // lack the version key. The error concerns the whole document, so its pointer is just "/".
  EXPECT_EQ(ProfileErrorOf([] { vboard::ValidateProfile({{"msrs", nlohmann::json::object()}}, "p"); }),
            "p: /: no \"version\" key (this board reads profile version 1)");
}

TEST(Profile, NumbersAreJsonNumbersOrHexText) {
  // Text without a 0x prefix is read as decimal, so "178" and "0xB2" are the same number. The
  // prefix may be in either case, and the largest accepted value fills all 64 bits.
  struct Case {
    nlohmann::json value;
    uint64_t expected;
  } good[] = {{178, 178}, {"0xB2", 0xB2}, {"0Xb2", 0xB2}, {"178", 178},
              {"0xFFFFFFFFFFFFFFFF", UINT64_MAX}};
  for (const Case& c : good) EXPECT_EQ(vboard::ParseUnsigned(c.value), c.expected) << c.value;
  // 0x10000000000000000 is 2^64, one more than fits. These failures are std::invalid_argument, not
  // ProfileError, because the function knows neither file nor key.
  for (const nlohmann::json& bad : {nlohmann::json("0x"), nlohmann::json("0x1G"), nlohmann::json(""),
                                    nlohmann::json("0x10000000000000000"), nlohmann::json(-1),
                                    nlohmann::json(1.5), nlohmann::json(true)})
    EXPECT_THROW(vboard::ParseUnsigned(bad), std::invalid_argument) << bad;
}

}  // namespace

namespace {

TEST(Profile, RegionBytesComeFromAFileNextToTheProfile) {
  ScratchDir dir;
  // 8 + 24 = 32 bytes, exactly the size of the region below. At offset 0 the file just fits; at
  // offset 1 it runs one byte past the end.
  WriteFile(dir.path() / "bios.bin", std::string("RSD PTR ") + std::string(24, '\x5A'));
  // Builds a profile patch with one region and one data entry, so that the cases below differ only
  // in that entry.
  auto region = [](nlohmann::json data) {
    return nlohmann::json{{"memory",
                           {{"regions", {{{"name", "bios"}, {"base", "0xC0000"}, {"size", 32}, {"data", {data}}}}}}}};
  };
  // The last argument is the directory in which the relative name bios.bin is looked up.
  vboard::Board board(platform_test::CoreProfileWith(region({{"offset", 0}, {"file", "bios.bin"}})), "board.json",
                      dir.path());
  // One byte more than is read, so the zero that remains ends the string for EXPECT_STREQ.
  char bytes[9] = {};
  ASSERT_TRUE(board.memory().read(0xC0000, bytes, 8));
  EXPECT_STREQ(bytes, "RSD PTR ");
  // The copy is named after the region and its offset in hex, not after the source file.
  EXPECT_EQ(board.profile_with_copies()["memory"]["regions"][0]["data"][0]["file"], "files/memory-bios-0x0.bin");

  struct Case {
    nlohmann::json data;
    const char* error;
  } cases[] = {
      {{{"offset", 1}, {"file", "bios.bin"}}, "/memory/regions/0/data/0/file: 32 bytes run past the end"},
      {{{"offset", 0}, {"file", "none.bin"}}, "/memory/regions/0/data/0/file: cannot read"},
      {{{"offset", 0}, {"file", "bios.bin"}, {"hex", "00"}}, "/memory/regions/0/data/0: give the bytes as either"},
  };
  for (const Case& c : cases) {
    // Files are read while the board is constructed, so the constructor is what throws; the object
    // itself is not used.
    const std::string message = ProfileErrorOf(
        [&] { vboard::Board check(platform_test::CoreProfileWith(region(c.data)), "board.json", dir.path()); });
    EXPECT_EQ(message.rfind(std::string("board.json: ") + c.error, 0), 0u) << message;
  }
}

}  // namespace

namespace {

// The copies of a profile's files go into the state directory's files/ with the rest of the
// board's state, and a board init from a profile without files leaves none of them behind.
TEST(Profile, BoardInitKeepsCopiesOfTheProfilesFilesInTheStateDirectory) {
  namespace fs = std::filesystem;
  ScratchDir scratch;
  const fs::path source = scratch.path() / "source", board = scratch.path() / "board";
  fs::create_directories(source);
  const std::string bytes = std::string("RSD PTR ") + std::string(24, '\x5A');
  WriteFile(source / "bios.bin", bytes);
  const nlohmann::json with_file = platform_test::CoreProfileWith(
      {{"memory",
        {{"regions",
          {{{"name", "bios"}, {"base", "0xC0000"}, {"size", 32}, {"data", {{{"offset", 0}, {"file", "bios.bin"}}}}}}}}}});
  WriteFile(source / "with_file.json", with_file.dump());
  WriteFile(source / "plain.json", platform_test::CoreProfileWith().dump());

  vboard::InitDirectory(board, source / "with_file.json");
  // With the source gone, the reset further down can succeed only from the copy in the state
  // directory.
  fs::remove_all(source / "bios.bin");
  EXPECT_EQ(platform_test::ReadFile(board / "files" / "memory-bios-0x0.bin"), bytes);
  // The stored profile must point at the copy, relative to the state directory, and no longer at
  // bios.bin.
  EXPECT_EQ(vboard::ReadProfileFile(board / "profile.json")["memory"]["regions"][0]["data"][0]["file"],
            "files/memory-bios-0x0.bin");
  vboard::ResetDirectory(board);  // reads the copy it keeps
  EXPECT_EQ(platform_test::ReadFile(board / "files" / "memory-bios-0x0.bin"), bytes);

  // This init runs over an existing board, so it has to remove the earlier files/ directory as
  // well as replace the profile.
  vboard::InitDirectory(board, source / "plain.json");
  EXPECT_FALSE(fs::exists(board / "files")) << "the old profile's copies stay behind";
  // An entry whose name begins with ".txn-" would be a leftover of the init itself.
  for (const auto& entry : fs::directory_iterator(board))
    EXPECT_NE(entry.path().filename().string().rfind(".txn-", 0), 0u) << entry.path();
}

}  // namespace
