// The update's plan and its picture: the plan of an unchanged, a 10% and a wholly changed
// capsule against what the chip then counts; the plan's figures for each kind of difference
// and flag word; verify before and after; the SVG of the plan and of the result read with an
// XML parser, block by block.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include <pugixml.hpp>

#include "flash_plan.h"
#include "flashtool_fixture.h"
#include "flup_codes.h"
#include "firmware/firmware_image.h"
#include "firmware/flash_layout.h"

namespace flashtool_test {
namespace {

namespace fw = firmware;
using nlohmann::json;

constexpr uint32_t kBlock = fw::kSectorSize;

// The installed image with one byte changed in every `every`-th block from 0x500000 up
// (every == 0: unchanged), as docs/flashtool.md makes its 10% capsule.
std::vector<uint8_t> Changed(std::vector<uint8_t> image, uint32_t every) {
  if (every == 0) return image;
  for (uint32_t n = 0, at = 0x500000; at < fw::kFlashSize; ++n, at += kBlock)
    if (n % every == 0) image[at + 0x800] ^= 0xFF;
  return image;
}

class PlanTest : public FlashtoolTest {
 protected:
  // A capsule of the installed image changed as Changed() does; returns its path.
  fs::path ChangedCapsule(uint32_t every, const std::string& name) {
    const fs::path installed = InstalledCapsule(name + "-base.cap");
    EXPECT_EQ(Flashtool({"capsule", "info", installed.string(), "--extract", File(name + "-base.rom").string()}).code, 0);
    WriteBytes(File(name + ".rom"), Changed(ReadBytes(File(name + "-base.rom")), every));
    EXPECT_EQ(Flashtool({"capsule", "build", File(name + ".rom").string(), File(name + ".cap").string()}).code, 0);
    return File(name + ".cap");
  }
};

std::map<std::string, std::string> RegionStates(const json& plan) {
  std::map<std::string, std::string> states;
  for (const json& r : plan["regions"]) states[r["name"]] = r["state"];
  return states;
}

TEST_F(PlanTest, ThePlanIsWhatTheChipThenCounts) {
  struct Case {
    const char* name;
    uint32_t every;
    const char* fv_main;  // FV_MAIN's state in the plan
    const char* flags = "";
  };
  for (const Case& c : {Case{"unchanged", 0, "same"}, Case{"tenth", 10, "write"}, Case{"all", 1, "write"},
                        Case{"partial", 10, "kept", "partial,clear-nvram,write-fv-us-main"}}) {
    SCOPED_TRACE(c.name);
    InitBoard(json::object());
    const fs::path capsule = ChangedCapsule(c.every, c.name);
    ToolRun check = Flashtool({"--json", "check", capsule.string(), "--flags", c.flags});
    ASSERT_EQ(check.code, 0) << check.err;
    const json plan = check.json()["plan"];
    ASSERT_TRUE(plan.is_object()) << check.out;
    EXPECT_EQ(plan["regions"].size(), fw::kRegions.size());
    const auto states = RegionStates(plan);
    EXPECT_EQ(states.at("FV_MAIN"), c.fv_main);
    EXPECT_EQ(states.at("ME"), "kept");
    EXPECT_EQ(states.at("FV_BACKUP"), "carried");
    EXPECT_EQ(states.at("NVRAM"), "write") << "written whole in a full update, and with clear-nvram";
    for (const json& r : plan["regions"])
      EXPECT_EQ(r["blocks"], r["by_state"]["same"].get<int>() + r["by_state"]["write"].get<int>() +
                                 r["by_state"]["kept"].get<int>() + r["by_state"]["erased"].get<int>())
          << r.dump();

    // --force: the unchanged capsule is installed already, which update would otherwise only say.
    ToolRun update = Flashtool({"--json", "--force", "update", "--yes", capsule.string(), "--flags", c.flags});
    ASSERT_EQ(update.code, 0) << update.err;
    const json j = update.json();
    EXPECT_EQ(j["plan"], plan) << "update carries out the plan check showed";
    EXPECT_EQ(plan["erases"], Flash().counters().erases);
    EXPECT_EQ(plan["programs"], Flash().counters().programs);
    EXPECT_EQ(j["done"]["erases"], plan["erases"]);
    EXPECT_EQ(j["done"]["blocks"]["written"], plan["blocks"]["write"]);
    EXPECT_EQ(j["done"]["blocks"]["erased"], plan["blocks"]["erased"]);
    EXPECT_EQ(RegionStates(j["done"]), states);
    // The report names a region as touched only where the plan writes it or carries it over.
    for (const json& name : j["regions_touched"])
      EXPECT_NE(states.at(name), "kept") << name << " is touched and was planned as kept";
  }
}

// Everything a plan says, folded into one number: every block's state, every region's state,
// block counts and requests, and the totals.
uint64_t Digest(const flashtool::FlashPlan& plan) {
  uint64_t h = 0xCBF29CE484222325ull;
  auto mix = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i, v >>= 8) h = (h ^ (v & 0xFF)) * 0x100000001B3ull;
  };
  for (flashtool::BlockState b : plan.blocks) mix(static_cast<uint64_t>(b));
  for (const flashtool::RegionBlocks& r : plan.regions) {
    mix(static_cast<uint64_t>(r.state));
    mix(r.differs);
    mix(r.blocks);
    for (uint32_t n : r.by_state) mix(n);
    mix(r.erases);
    mix(r.programs);
  }
  mix(plan.erases);
  mix(plan.programs);
  return h;
}

// The regions' states in flash order, one letter each: Write, Same, Kept, Carried.
std::string RegionLetters(const flashtool::FlashPlan& plan) {
  std::string letters;
  for (const flashtool::RegionBlocks& r : plan.regions) letters += "WSKC"[static_cast<int>(r.state)];
  return letters;
}

// The plan for image pairs that exercise every step of the write procedure: the carry-overs
// (BSA_ data, the record store) applying or refusing, the held-back FV_US_MAIN signature, and
// each flag that narrows the update. The figures were taken from the procedure run on two
// whole 16 MiB copies; the plan must keep giving them.
TEST(PlanFlash, TheFiguresOfTheWriteProcedureForEachKindOfDifference) {
  using Spec = fw::FirmwareSpec;
  auto keep = [](Spec&) {};
  struct Case {
    const char* name;
    uint32_t flags;
    std::function<void(Spec&)> installed, image;
    uint32_t every;  // Changed() on the image
    uint64_t erases, programs;
    uint32_t written, erased;  // blocks planned "write" and "erased"
    const char* regions;
    uint64_t digest;
  };
  auto other_bsa = [](Spec& s) { s.bsa_data->at(0x10) ^= 0x5A; };
  auto longer_bsa = [](Spec& s) { s.bsa_data->resize(0x180, 0x11); };
  auto no_bsa = [](Spec& s) { s.bsa_data.reset(); };
  auto other_records = [](Spec& s) {
    s.records.back().data[0] = 0x02;
    s.records.erase(s.records.begin() + 2);
  };
  auto extra_record = [](Spec& s) { s.records.push_back({0x54534554, std::vector<uint8_t>(40, 0x33)}); };
  auto no_sicf = [](Spec& s) { s.records.pop_back(); };
  auto unsigned_us_main = [](Spec& s) { s.unsigned_regions.insert("FV_US_MAIN"); };
  const uint32_t partial = flashtool::kFlagPartial;
  const Case cases[] = {
      {"unchanged", 0, keep, keep, 0, 104, 9, 8, 91, "KWWCKKSWSSSSSSS", 0x3E16135ED7272CE0ull},
      {"tenth", 0, keep, keep, 10, 387, 292, 291, 82, "KWWCKKWWWWWWWWW", 0xF57F6B27F8BCA3C1ull},
      {"every block", 0, keep, keep, 1, 2865, 2770, 2769, 0, "KWWCKKWWWWWWWWW", 0x1C0A1809918C6EBAull},
      {"BSA_ data carried over", 0, keep, other_bsa, 0, 104, 9, 8, 91, "KWWCKKSWSSSSSSS", 0x3E16135ED7272CE0ull},
      {"BSA_ data written", partial | flashtool::kFlagWriteFvUsMain, keep, other_bsa, 0, 4, 5, 4, 0, "KKKCKKKWKKKKKKK", 0x61F9BB9513EE1463ull},
      {"BSA_ of another length", 0, keep, longer_bsa, 0, 105, 10, 9, 91, "KWWCKKSWSSSSSSS", 0x32776A1CECF56866ull},
      {"no BSA_ installed", 0, no_bsa, other_bsa, 0, 105, 10, 9, 91, "KWWCKKSWSSSSSSS", 0x32776A1CECF56866ull},
      {"records merged", 0, extra_record, other_records, 0, 105, 10, 9, 91, "KWWCKKSWSSSSSSS", 0x34A5E7A5EDCFCEE1ull},
      {"no SICF in the image", 0, extra_record, no_sicf, 10, 386, 291, 290, 82, "KWWCKKWWWWWWWWW", 0xA036C1AF677BE5B8ull},
      {"FV_BACKUP written whole", flashtool::kFlagWriteFvBackup, extra_record, other_records, 10, 389, 294, 293, 82, "KWWWKKWWWWWWWWW", 0xF3558E6AB5F30A0Aull},
      {"installed unsigned", 0, unsigned_us_main, keep, 0, 102, 7, 7, 91, "KWWCKKSWSSSSSSS", 0xE981EBEDAB0A2CE2ull},
      {"image unsigned", 0, keep, unsigned_us_main, 0, 104, 9, 8, 91, "KWWCKKSWSSSSSSS", 0xFFCB5567CF850321ull},
      {"partial", partial, keep, keep, 10, 1, 1, 1, 0, "KKKCKKKKKKKKKKK", 0x0956C3B9993D09B9ull},
      {"partial, write-fv-us-main", partial | flashtool::kFlagWriteFvUsMain, keep, keep, 10, 9, 10, 9, 0, "KKKCKKKWKKKKKKK", 0xB84DDC1D62C98209ull},
      {"partial, write-fv-backup", partial | flashtool::kFlagWriteFvBackup, extra_record, other_records, 10, 3, 3, 3, 0, "KKKWKKKKKKKKKKK", 0x289EC3311A2BD5BAull},
      {"partial, clear-nvram", partial | flashtool::kFlagClearNvram, keep, keep, 10, 13, 13, 13, 0, "KWWCKKKKKKKKKKK", 0xEC97AF264BDCE5B9ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spec installed_spec, image_spec;
    c.installed(installed_spec);
    c.image(image_spec);
    const std::vector<uint8_t> installed = fw::BuildFirmwareImage(installed_spec);
    const std::vector<uint8_t> image = Changed(fw::BuildFirmwareImage(image_spec), c.every);
    const flashtool::FlashPlan plan = flashtool::PlanFlash(c.flags, installed.data(), image.data());
    const std::string row = std::to_string(plan.erases) + ", " + std::to_string(plan.programs) + ", " +
                            std::to_string(plan.count(flashtool::BlockState::kWrite)) + ", " +
                            std::to_string(plan.count(flashtool::BlockState::kEraseOnly)) + ", \"" +
                            RegionLetters(plan) + "\", 0x" + [&] {
                              char hex[17];
                              std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(Digest(plan)));
                              return std::string(hex);
                            }() + "ull";
    EXPECT_EQ(plan.erases, c.erases) << row;
    EXPECT_EQ(plan.programs, c.programs) << row;
    EXPECT_EQ(plan.count(flashtool::BlockState::kWrite), c.written) << row;
    EXPECT_EQ(plan.count(flashtool::BlockState::kEraseOnly), c.erased) << row;
    EXPECT_EQ(RegionLetters(plan), c.regions) << row;
    EXPECT_EQ(Digest(plan), c.digest) << row;
  }
}

TEST_F(PlanTest, VerifyAgreesWithTheInstalledCapsuleAndAfterTheUpdate) {
  const fs::path same = InstalledCapsule();
  ToolRun r = Flashtool({"--json", "verify", same.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.json()["result"], "agree");

  const fs::path tenth = ChangedCapsule(10, "tenth");
  r = Flashtool({"--json", "verify", tenth.string()});
  EXPECT_EQ(r.code, 4) << r.err;
  const json differing = r.json()["differing_regions"];
  bool fv_main = false;
  for (const json& d : differing) {
    if (d["region"] != "FV_MAIN") continue;
    fv_main = true;
    EXPECT_EQ(d["blocks"], 152);
    EXPECT_EQ(d["ranges"][0], json({{"offset", 0x006D6000},
                                    {"offset_hex", "0x006D6000"},
                                    {"size", 0x1000},
                                    {"size_hex", "0x00001000"},
                                    {"blocks", 1}}));
  }
  EXPECT_TRUE(fv_main) << differing.dump();
  for (const json& d : differing) EXPECT_NE(d["region"], "ME") << "the update keeps ME: not compared";
  r = Flashtool({"verify", tenth.string()});
  EXPECT_NE(r.out.find("152 blocks of FV_MAIN (0x006D6000-0x006D6FFF, 0x006E0000-0x006E0FFF"), std::string::npos)
      << r.out;
  EXPECT_TRUE(Flash().operations().empty());

  ASSERT_EQ(Flashtool({"update", "--yes", tenth.string()}).code, 0);
  EXPECT_EQ(Flashtool({"verify", tenth.string()}).code, 0);

  // Another board's capsule: refused (exit 2, in the table of refusals), compared with --force.
  fw::FirmwareSpec other;
  other.rom_ids[0].customer = "XY";
  WriteBytes(File("other.rom"), fw::BuildFirmwareImage(other));
  ASSERT_EQ(Flashtool({"capsule", "build", File("other.rom").string(), File("other.cap").string()}).code, 0);
  r = Flashtool({"verify", File("other.cap").string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("(--force compares it anyway)"), std::string::npos) << r.err;
  r = Flashtool({"--force", "verify", File("other.cap").string()});
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_NE(r.err.find("going on because of --force"), std::string::npos) << r.err;
}

// The block states a picture shows, from its runs: offset -> state.
std::map<uint32_t, std::string> PictureBlocks(const pugi::xml_document& doc) {
  std::map<uint32_t, std::string> blocks;
  for (pugi::xpath_node n : doc.select_nodes("//*[local-name()='rect'][@data-state]")) {
    const uint32_t first = std::stoul(n.node().attribute("data-offset").value(), nullptr, 16);
    const int count = n.node().attribute("data-blocks").as_int();
    for (int i = 0; i < count; ++i) EXPECT_TRUE(blocks.emplace(first + i * kBlock, n.node().attribute("data-state").value()).second);
  }
  return blocks;
}

TEST_F(PlanTest, ThePicturesOfThePlanAndTheResultShowEveryBlockAndRegion) {
  const fs::path tenth = ChangedCapsule(10, "tenth");
  ToolRun check = Flashtool({"check", tenth.string(), "--svg", File("plan.svg").string()});
  ASSERT_EQ(check.code, 0) << check.err;
  ToolRun update = Flashtool({"update", "--yes", tenth.string(), "--svg", File("done.svg").string()});
  ASSERT_EQ(update.code, 0) << update.err;
  EXPECT_NE(update.out.find("wrote the picture of the update to "), std::string::npos);

  const std::vector<uint8_t> image = ReadBytes(File("tenth.rom"));
  uint32_t empty_nvram = fw::FindRegion("NVRAM")->offset;
  while (std::any_of(image.begin() + empty_nvram, image.begin() + empty_nvram + kBlock, [](uint8_t b) { return b != 0xFF; }))
    empty_nvram += kBlock;
  ASSERT_LT(empty_nvram, fw::FindRegion("NVRAM_BACKUP")->offset - kBlock);

  struct Picture {
    const char* file;
    const char* changed;  // a changed FV_MAIN block
  };
  for (const Picture& p : {Picture{"plan.svg", "write"}, Picture{"done.svg", "written"}}) {
    SCOPED_TRACE(p.file);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(File(p.file).c_str()));
    const pugi::xml_node svg = doc.child("svg");
    EXPECT_STREQ(svg.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
    EXPECT_FALSE(doc.select_node("//*[local-name()='script' or local-name()='image' or local-name()='foreignObject']"));
    EXPECT_FALSE(doc.select_node("//@*[local-name()='href']")) << "nothing external";
    for (const fw::FlashRegion& r : fw::kRegions)
      EXPECT_TRUE(doc.select_node(("//*[@data-region='" + std::string(r.name) + "']").c_str())) << r.name;

    // Every region is named, and no name lies over a block: all sit right of the grid.
    double grid_right = 0;
    for (pugi::xpath_node n : doc.select_nodes("//*[local-name()='rect'][@data-state]"))
      grid_right = std::max(grid_right, n.node().attribute("x").as_double() + n.node().attribute("width").as_double());
    const auto labels = doc.select_nodes("//*[local-name()='text'][@data-region-label]");
    EXPECT_EQ(labels.size(), std::size(fw::kRegions));
    for (pugi::xpath_node n : labels)
      EXPECT_GT(n.node().attribute("x").as_double(), grid_right) << n.node().child_value();

    const auto blocks = PictureBlocks(doc);
    ASSERT_EQ(blocks.size(), fw::kFlashSize / kBlock);
    EXPECT_EQ(blocks.at(0), "kept") << "ME";
    EXPECT_EQ(blocks.at(0x6D6000), p.changed);
    EXPECT_EQ(blocks.at(0x6D7000), "same");
    EXPECT_EQ(blocks.at(empty_nvram), "erased") << "NVRAM, erased whole, empty there in the image";
    EXPECT_EQ(blocks.at(0x570000), "kept") << "FV_EVENT_LOG differs but is never written";
  }
  EXPECT_NE(check.out.find("wrote the plan's picture to "), std::string::npos);
  // An existing picture is not replaced without --force, and the update does not start.
  const auto flash = SavedFlash();
  ToolRun again = Flashtool({"update", "--yes", tenth.string(), "--svg", File("done.svg").string()});
  EXPECT_EQ(again.code, 2);
  EXPECT_NE(again.err.find("exists; give --force"), std::string::npos) << again.err;
  EXPECT_EQ(SavedFlash(), flash);
}

// docs/flashtool.md shows the picture scripts/flash_picture.sh makes; it must still be the
// one this build draws.
TEST(FlashPicture, TheDocumentedPictureIsCurrent) {
  boardkit_test::ScratchDir scratch{"flash-picture"};
  const fs::path out = scratch.path() / "picture.svg";
  const std::string command = "FLASHTOOL='" FLASHTOOL_TEST_EXECUTABLE "' bash '" BOARDKIT_SOURCE_DIR
                              "/scripts/flash_picture.sh' '" + out.string() + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> made = ReadBytes(out), committed = ReadBytes(BOARDKIT_SOURCE_DIR "/docs/flashtool-update.svg");
  EXPECT_FALSE(made.empty());
  EXPECT_TRUE(made == committed) << "docs/flashtool-update.svg is stale: run scripts/flash_picture.sh "
                                    "docs/flashtool-update.svg --force";
}

}  // namespace
}  // namespace flashtool_test
