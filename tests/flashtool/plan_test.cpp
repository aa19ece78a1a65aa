// The update's plan and its picture: the plan of an unchanged, a 10% and a wholly changed
// capsule against what the chip then counts; verify before and after; the SVG of the plan and
// of the result read with an XML parser, block by block.
#include <algorithm>
#include <cstdlib>
#include <map>

#include <pugixml.hpp>

#include "flashtool_fixture.h"
#include "flup_codes.h"
#include "platform/vboard/firmware/firmware_image.h"
#include "platform/vboard/firmware/flash_layout.h"

namespace flashtool_test {
namespace {

namespace fw = vboard::firmware;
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

    ToolRun update = Flashtool({"--json", "update", "--yes", capsule.string(), "--flags", c.flags});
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
    EXPECT_EQ(d["ranges"][0], json({{"offset", "0x006D6000"}, {"size", "0x00001000"}, {"blocks", 1}}));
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
