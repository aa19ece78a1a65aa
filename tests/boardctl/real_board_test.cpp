// boardctl on boards made from a real machine's ACPI tables (tests/data/qemu-q35): a profile
// naming the table files with their addresses, a dump directory through `board import-acpi`,
// and `board diagnose` on them and on a board whose DSDT has no mailbox name.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/vboard/profile_source.h"
#include "run_boardctl.h"

namespace boardctl_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The parent of this folder holds the build_machine tables that the hardware-reduced case reads.
const fs::path kQ35 = fs::path(BOARDKIT_TEST_DATA_DIR) / "qemu-q35";

// Builds boards from ACPI table files and then questions them through further boardctl runs, so
// the answers come from what the board folder kept. The two helpers look at the same path from
// both ends: one uses the mailbox, the other asks diagnose about each step leading to it.
class RealBoard : public BoardctlTest {
 protected:
  // A folder holding copies of the q35 tables under `names` (file in the data -> name here).
  fs::path TablesFolder(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& names) {
    const fs::path dir = temp() / folder;
    fs::create_directories(dir);
    // Renaming while copying lets the same data stand for different dump layouts. copy_file throws
    // if the target exists, so a folder name can be used again only after the folder is removed.
    for (const auto& [from, to] : names) fs::copy_file(kQ35 / from, dir / to);
    return dir;
  }

  // Fast Boot saved and read back through the mailbox at 0x7FF00000, the SMI on port 0xB2.
  void ExpectFastBootThroughTheMailbox() {
    const fs::path trace = temp() / "trace.jsonl";
    const RunResult set = Run({"--trace", trace.string(), "set", "Fast Boot", "1", "--save"});
    ASSERT_EQ(set.exit_code, 0) << set.out << set.err;
    EXPECT_NE(set.out.find("status 1 OK"), std::string::npos) << set.out;
    // The flags record that each event occurred at least once; neither their order nor their
    // number is checked.
    bool mapped = false, smi = false;
    std::istringstream events(ReadFile(trace));
    for (std::string line; std::getline(events, line);) {
      const json e = json::parse(line);
      const json args = e.value("args", json::object());
      // value() throws on anything but an object, so events whose args have another type are
      // passed over first.
      if (!args.is_object()) continue;
      // The comparisons and the && bind tighter than |=, so the whole condition is added to the
      // flag. The empty default lets events without an address pass by.
      mapped |= e["op"] == "MapPhysToLin" && args.value("address", "") == "0x7FF00000";
      smi |= e["op"] == "SetPortVal" && args.value("port", "") == "0xB2" && args.value("value", "") == "0x90";
    }
    EXPECT_TRUE(mapped) << "the mailbox at 0x7FF00000";
    EXPECT_TRUE(smi) << "SMI 0x90 on port 0xB2";
    // A run of its own, so the value must come from what the board stored and not from the memory
    // of the run that set it.
    const RunResult get = Run({"--json", "get", "Fast Boot"});
    ASSERT_EQ(get.exit_code, 0) << get.err;
    EXPECT_EQ(get.json()["value"], 1) << "read back from the variable the save changed";
    EXPECT_EQ(get.json()["status"], 1) << "not the OK+DEFAULT of a missing mailbox";
  }

  // Gives the checks keyed by name, with the run's exit code beside them. Callers keep the result
  // as a const json, whose operator[] requires the key to exist, so the names they use must be
  // ones diagnose prints.
  json Diagnose() {
    const RunResult r = Run({"--json", "board", "diagnose"});
    // Both 0 and 1 come with a full document, 1 meaning that some check did not pass. Anything
    // higher means there is nothing to read.
    EXPECT_LE(r.exit_code, 1) << r.err;
    json by_name = json::object();
    const json document = r.json();
    for (const json& check : document["checks"]) by_name[check["check"].get<std::string>()] = check;
    by_name["exit_code"] = r.exit_code;
    return by_name;
  }
};

TEST_F(RealBoard, TablesGivenAsFilesWithTheirAddressesSurviveTheOriginalsMoving) {
  const fs::path folder = TablesFolder("q35", {{"RSDT.bin", "RSDT.bin"}, {"FACP.bin", "FACP.bin"},
                                               {"FACS.bin", "FACS.bin"}, {"DSDT-with-names.bin", "DSDT.aml"}});
  json profile = vboard::DefaultProfile();
  // Assigned, not merged: nothing of the built-in profile's acpi or variable_mailbox sections
  // stays beside the files named here.
  profile["acpi"] = {{"tables",
                      {{"rsdt", {{"file", "RSDT.bin"}, {"address", "0x7FE2270"}}},
                       {"fadt", {{"file", "FACP.bin"}, {"address", "0x7FE2068"}}},
                       {"facs", {{"file", "FACS.bin"}, {"address", "0x7FE0000"}}},
                       {"dsdt", {{"file", "DSDT.aml"}, {"address", "0x7FE0040"}}}}}};
  profile["variable_mailbox"] = json::object();
  {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before boardctl reads it.
    std::ofstream(folder / "profile.json") << profile.dump(2);
  }
  const RunResult init = Run({"board", "init", "--profile", (folder / "profile.json").string()});
  ASSERT_EQ(init.exit_code, 0) << init.err;
  fs::remove_all(folder);  // relative paths were the profile's folder; the board keeps copies

  ExpectFastBootThroughTheMailbox();

  const json d = Diagnose();
  EXPECT_EQ(d["exit_code"], 0) << d.dump(1);
  const std::pair<const char*, const char*> expected[] = {
      {"RSDT", "0x7FE2270"}, {"FADT", "0x7FE2068"}, {"SMI_CMD", "0xB2"},     {"PM1a", "0x600"},
      {"FACS", "0x7FE0000"}, {"DSDT", "0x7FE0040"}, {"RAMB", "0x7FF00000"}, {"mailbox", "0x7FF00000"}};
  // Each address must come back unchanged from the profile or from the tables themselves. The two
  // checks after the loop are held to their verdict alone.
  for (const auto& [check, address] : expected) {
    EXPECT_EQ(d[check]["verdict"], "ok") << check << ": " << d[check].dump();
    EXPECT_EQ(d[check]["address_hex"], address) << check;
  }
  EXPECT_EQ(d["global lock"]["verdict"], "ok") << d["global lock"].dump();
  EXPECT_EQ(d["RSDP"]["verdict"], "ok");
}

TEST_F(RealBoard, ADumpDirectoryImportsAsTheMachineLaidItOut) {
  struct Layout {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
  };
  // /sys/firmware/acpi/tables names, and acpidump -b's (with a note file beside them).
  const Layout layouts[] = {
      {"sysfs", {{"RSDT.bin", "RSDT"}, {"FACP.bin", "FACP"}, {"FACS.bin", "FACS"}, {"DSDT-with-names.bin", "DSDT"}}},
      {"acpidump", {{"RSDT.bin", "rsdt.dat"}, {"FACP.bin", "facp.dat"}, {"FACS.bin", "facs.dat"},
                    {"DSDT-with-names.bin", "dsdt.dat"}, {"DSDT-with-names.dsl", "notes.txt"}}},
  };
  // Both layouts go through the same board, so the second import also has to replace what the
  // first one left.
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const fs::path dump = TablesFolder(layout.name, layout.files);
    const RunResult import = Run({"--json", "board", "import-acpi", dump.string()});
    ASSERT_EQ(import.exit_code, 0) << import.err;
    SCOPED_TRACE(import.out);
    json kept = json::object();
    const json document = import.json();
    // The address is null for a table whose place the board chooses itself; tables with an address
    // keep the one they had on the machine.
    for (const json& t : document["tables"]) kept[t["signature"].get<std::string>()] = t["address_hex"];
    EXPECT_EQ(kept["FACS"], "0x7FE0000") << "the FADT's FIRMWARE_CTRL";
    EXPECT_EQ(kept["DSDT"], "0x7FE0040") << "the FADT's DSDT";
    EXPECT_TRUE(kept["FACP"].is_null()) << "laid out by the board";
    // The acpidump folder has one file that is not a table, notes.txt, and it must be reported
    // rather than ignored.
    EXPECT_EQ(import.json()["skipped"].size(), std::string(layout.name) == "acpidump" ? 1u : 0u);
    // With the dump gone, the checks that follow can succeed only from the board's own copies.
    fs::remove_all(dump);

    ExpectFastBootThroughTheMailbox();
    const json d = Diagnose();
    EXPECT_EQ(d["exit_code"], 0) << d.dump(1);
    // The number and its hex text are separate fields and have to agree.
    EXPECT_EQ(d["FACS"]["address"], 0x7FE0000);
    EXPECT_EQ(d["FACS"]["address_hex"], "0x7FE0000");
    EXPECT_EQ(d["PM1a"]["address_hex"], "0x600");
    EXPECT_EQ(d["RAMB"]["address_hex"], "0x7FF00000");
  }
}

TEST_F(RealBoard, FurtherTablesOfADumpAreListedInTheRsdtWhereTheBoardPutThem) {
  const fs::path dump = TablesFolder("sysfs", {{"RSDT.bin", "RSDT"}, {"FACP.bin", "FACP"}, {"FACS.bin", "FACS"},
                                               {"DSDT-with-names.bin", "DSDT"}});
  // The guest's APIC table, cut out of its memory at 0x7FE215C.
  const std::string memory = ReadFile(kQ35 / "tables-7fe0000.bin");
  // The memory file begins at 0x7FE0000, so the table at 0x7FE215C is 0x215C bytes in.
  const size_t at = 0x215C;
  ASSERT_EQ(memory.substr(at, 4), "APIC");
  // An ACPI table gives its length little-endian from byte 4. The two low bytes are enough for a
  // table under 64 KiB. The casts keep bytes of 0x80 and above from becoming negative.
  const uint32_t length = uint8_t(memory[at + 4]) | uint8_t(memory[at + 5]) << 8;
  std::ofstream(dump / "APIC", std::ios::binary) << memory.substr(at, length);

  ASSERT_EQ(Run({"board", "import-acpi", dump.string()}).exit_code, 0);
  const json d = Diagnose();
  const std::string rsdt = d["RSDT"]["found"];
  // Only the start of each address is matched, because the board picks the places of these tables.
  EXPECT_EQ(rsdt.rfind("2 entries: FACP at 0x", 0), 0u) << rsdt;
  EXPECT_NE(rsdt.find(", APIC at 0x"), std::string::npos) << rsdt;
  EXPECT_EQ(d["exit_code"], 0) << d.dump(1);
}

// The data folder as it stands (docs/boardctl.md's example): the guest's DSDT beside a
// recompiled copy. The guest's is the one that fills the FADT's DSDT address up to the next
// table the RSDT names; without the RSDT nothing tells them apart.
TEST_F(RealBoard, OfTwoDsdtsTheOneTheFadtPointsToIsTakenAndTheOtherNamed) {
  const RunResult import = Run({"--json", "board", "import-acpi", kQ35.string()});
  ASSERT_EQ(import.exit_code, 0) << import.err;
  const json report = import.json();
  // Without this flag a report with no DSDT at all would pass, since the loop's checks would never
  // run.
  bool dsdt = false;
  for (const json& t : report["tables"]) {
    if (t["signature"] != "DSDT") continue;
    dsdt = true;
    EXPECT_EQ(fs::path(t["file"].get<std::string>()).filename(), "DSDT.bin");
    EXPECT_EQ(t["address"], 0x7FE0040);
  }
  EXPECT_TRUE(dsdt) << report.dump();
  EXPECT_NE(report["skipped"].dump().find("DSDT-with-names.bin: a second DSDT; the FADT's is DSDT.bin"),
            std::string::npos)
      << report.dump();

  // Leaving out the RSDT takes away the bound that decided the case above, so the import must
  // refuse and name both files instead of picking one.
  const fs::path unbounded =
      TablesFolder("two", {{"FACP.bin", "FACP"}, {"DSDT.bin", "DSDT"}, {"DSDT-with-names.bin", "DSDT2"}});
  const RunResult refused = Run({"board", "import-acpi", unbounded.string()});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("holds 2 DSDT tables (DSDT, DSDT2)"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("keep one"), std::string::npos) << refused.err;
}

// The DSDT's own address lies where the board has low RAM, so the import has to move it and say
// so. The diagnosis then shows how far a board without the PM1 block and the SMI port gets.
TEST_F(RealBoard, AHardwareReducedDumpWhoseDsdtLiesInLowRamIsLaidOutAndDiagnosed) {
  const fs::path data = kQ35.parent_path();
  const fs::path dump = temp() / "hw-reduced";
  fs::create_directories(dump);
  fs::copy_file(data / "build_machine_facp.bin", dump / "FACP");
  fs::copy_file(data / "build_machine_dsdt_ramb.aml", dump / "DSDT");
  const RunResult import = Run({"--json", "board", "import-acpi", dump.string()});
  ASSERT_EQ(import.exit_code, 0) << import.err;
  const json report = import.json();
  ASSERT_EQ(report["moved"].size(), 1u) << report.dump();
  EXPECT_NE(report["moved"][0].get<std::string>().find("0x9FE48 lies over the board's low_ram"), std::string::npos);

  const json d = Diagnose();
  EXPECT_EQ(d["PM1a"]["verdict"], "missing") << "the machine's FADT names no PM1 event block";
  EXPECT_EQ(d["SMI_CMD"]["verdict"], "missing") << "nor an SMI command port";
  EXPECT_EQ(d["RAMB"]["address_hex"], "0x7FE00000");
  // A skipped check was not carried out because an earlier step it depends on is missing. The
  // mailbox is skipped here although its address was found in the DSDT.
  EXPECT_EQ(d["mailbox"]["verdict"], "skipped") << d["mailbox"].dump();
  EXPECT_EQ(d["global lock"]["verdict"], "skipped");
  EXPECT_EQ(d["exit_code"], 1);
}

TEST_F(RealBoard, DiagnoseSaysTheMailboxNameIsMissingFromTheDsdt) {
  // DSDT.bin is the guest's table without the mailbox name; DSDT-with-names.bin, used for the
  // working boards, has it.
  const fs::path dump = TablesFolder("own", {{"FACP.bin", "FACP"}, {"FACS.bin", "FACS"}, {"DSDT.bin", "DSDT"}});
  ASSERT_EQ(Run({"board", "import-acpi", dump.string()}).exit_code, 0);
  const json d = Diagnose();
  EXPECT_EQ(d["exit_code"], 1);
  EXPECT_EQ(d["RAMB"]["verdict"], "missing");
  EXPECT_NE(d["RAMB"]["found"].get<std::string>().find("the mailbox name RAMB is missing from the DSDT"),
            std::string::npos)
      << d["RAMB"].dump();
  EXPECT_NE(d["RAMB"]["advice"].get<std::string>().find("Name (RAMB"), std::string::npos);
  // With no name there is no address to look at, so this check is skipped and the fault is
  // reported once, at RAMB.
  EXPECT_EQ(d["mailbox"]["verdict"], "skipped");
  EXPECT_EQ(d["SMI_CMD"]["verdict"], "ok") << "the rest of the path is fine";

  const RunResult text = Run({"board", "diagnose"});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_NE(text.out.find("RAMB        missing"), std::string::npos) << text.out;
}

TEST_F(RealBoard, DiagnoseNamesEachBrokenStep) {
  struct Case {
    const char* name;
    json acpi;
    const char* check;
    const char* verdict;
  };
  // Each case changes one value of the built-in profile and names the one check that must notice
  // it. A lock address inside the DSDT gives a warning, while a zero port or block counts as
  // missing.
  const Case cases[] = {
      {"smi_port_0", {{"fadt", {{"smi_cmd", 0}}}}, "SMI_CMD", "missing"},
      {"short_fadt", {{"tables", {{"fadt", {{"length", 48}}}}}}, "FADT", "problem"},
      {"no_pm1a", {{"fadt", {{"pm1a_evt_blk", 0}}}}, "PM1a", "missing"},
      {"lock_word_in_the_dsdt", {{"fadt", {{"firmware_ctrl", "0x7FF001C0"}}}}, "FACS", "warning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json profile = vboard::DefaultProfile();
    // merge_patch goes into nested objects key by key, so the rest of the acpi section keeps its
    // built-in values.
    profile["acpi"].merge_patch(c.acpi);
    const fs::path file = WriteFile(std::string(c.name) + ".json", profile.dump());
    // The board is initialised again for each case, so no broken value carries over into the next.
    ASSERT_EQ(Run({"board", "init", "--profile", file.string()}).exit_code, 0);
    const json d = Diagnose();
    EXPECT_EQ(d[c.check]["verdict"], c.verdict) << d[c.check].dump();
    // Whatever the verdict, a check that is not ok must also tell the user what to do.
    EXPECT_FALSE(d[c.check]["advice"].is_null());
  }
}

}  // namespace
}  // namespace boardctl_test
