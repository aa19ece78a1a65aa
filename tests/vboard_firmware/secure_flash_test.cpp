// The secure-flash service: its availability answer, chunked loading, verification by the
// integrity tag or the profile's rule, and the BIOS-flash path with its pending capsule.
#include <fstream>
#include <iterator>

#include "firmware_board.h"
#include "platform/vboard/devices/secure_flash.h"
#include "platform/vboard/devices/spi_flash.h"
#include "firmware/capsule.h"
#include "firmware/firmware_image.h"
#include "firmware/flash_layout.h"
#include "firmware/image_facts.h"
#include "platform/vboard/state_dir.h"

namespace firmware_test {
namespace {

using firmware::BuildCapsule;
using firmware::BuildFirmwareImage;
using firmware::FirmwareSpec;
using firmware::kDefaultCapsuleKey;

// The library's side of the service: info buffer, load block, data buffer, verify block.
class SecureRequests {
 public:
  SecureRequests() : info_(512), load_(256), data_(0x10000), verify_(256) {}

  bool available() {
    std::memset(info_.data, 0, 259);
    Smi(0x1E, uint32_t(info_.address));
    return info_.data[0] && info_.data[1];
  }
  // Loads in 64 KiB chunks; answers whether every chunk was taken.
  bool load(const std::vector<uint8_t>& capsule) {
    for (uint32_t at = 0; at < capsule.size(); at += 0x10000) {
      uint32_t n = std::min<uint32_t>(0x10000, uint32_t(capsule.size()) - at);
      if (!chunk(capsule, at, n)) return false;
    }
    return true;
  }
  bool chunk(const std::vector<uint8_t>& capsule, uint32_t at, uint32_t n) {
    load_.put32(0, uint32_t(data_.address));
    load_.put32(4, 0);
    load_.put32(8, at);
    load_.put32(12, n);
    load_.data[16] = 1;
    std::memcpy(data_.data, capsule.data() + at, n);
    Smi(0x1D, uint32_t(load_.address));
    return load_.data[16] == 0;
  }
  bool verify(uint8_t operation, uint32_t size = 0x01001000) {
    std::memset(verify_.data, 0, 34);
    verify_.data[0] = operation;
    verify_.put32(1, 7);
    verify_.put32(21, size);
    Smi(0x1F, uint32_t(verify_.address));
    return verify_.data[29] == 0;
  }

 private:
  PhysBuffer info_, load_, data_, verify_;
};

const std::vector<uint8_t>& Rom() {
  static const std::vector<uint8_t> rom = BuildFirmwareImage({});
  return rom;
}

std::vector<uint8_t> NewRom() {
  FirmwareSpec spec;
  spec.revisions["FV_MAIN"] = 2;
  spec.revisions["NVRAM"] = 2;  // the BIOS keeps NVRAM: this must not arrive
  spec.bsa_data = std::vector<uint8_t>(0x100, 0xB5);
  spec.records = {{firmware::TagOf("SNUM"), {9, 9, 9, 9}}, {firmware::kSicfTag, {7, 7, 7, 7}}};
  return BuildFirmwareImage(spec);
}

TEST(SecureFlash, AnswersThatItIsThereOnlyWhenPresent) {
  FreshBoard();
  EXPECT_TRUE(SecureRequests().available());
  FreshBoard({{"secure_flash", {{"present", false}}}});
  EXPECT_FALSE(SecureRequests().available());
}

TEST(SecureFlash, AcceptsOnlyATaggedCapsuleOfThisBoardAsLoaded) {
  vboard::Board& board = FreshBoard();
  SecureRequests bios;
  auto capsule = BuildCapsule(Rom(), kDefaultCapsuleKey);
  ASSERT_TRUE(bios.load(capsule));
  EXPECT_EQ(board.find<vboard::SecureFlash>()->chunks_loaded(), 257u);
  EXPECT_TRUE(bios.verify(4));
  EXPECT_FALSE(bios.verify(4, 0x01000000)) << "size differs from what was loaded";
  EXPECT_FALSE(bios.verify(3)) << "unknown operation";

  auto changed = capsule;
  changed[0x1000 + 0x6D0100] ^= 0x40;  // one byte of the ROM after the build
  ASSERT_TRUE(bios.load(changed));
  EXPECT_FALSE(bios.verify(2));
  EXPECT_EQ(board.find<vboard::SecureFlash>()->verifications().back().reason, "integrity tag mismatch");

  ASSERT_TRUE(bios.load(BuildCapsule(Rom(), "some other board")));
  EXPECT_FALSE(bios.verify(2));

  // Chunks out of order are refused and leave no complete capsule behind.
  ASSERT_TRUE(bios.chunk(capsule, 0, 0x10000));
  EXPECT_FALSE(bios.chunk(capsule, 0x20000, 0x10000));
  EXPECT_FALSE(bios.chunk(capsule, 0x10000, 0x10000)) << "the capsule stays broken";
  EXPECT_FALSE(bios.verify(4, 0x10000));
}

TEST(SecureFlash, TheProfileCanAcceptOrRefuseEverything) {
  auto unsigned_capsule = BuildCapsule(Rom(), kDefaultCapsuleKey);
  unsigned_capsule[0x100] = 0;
  FreshBoard({{"secure_flash", {{"verify", "accept_all"}}}});
  SecureRequests accepting;
  ASSERT_TRUE(accepting.load(unsigned_capsule));
  EXPECT_TRUE(accepting.verify(4));

  FreshBoard({{"secure_flash", {{"verify", "refuse_all"}}}});
  SecureRequests refusing;
  ASSERT_TRUE(refusing.load(BuildCapsule(Rom(), kDefaultCapsuleKey)));
  EXPECT_FALSE(refusing.verify(4));

  EXPECT_THROW(FreshBoard({{"secure_flash", {{"verify", "maybe"}}}}), vboard::ProfileError);
}

// The check loads and verifies; the real update of a BIOS-flash caller only verifies with
// operation 2: that capsule is kept and installed at the next restart.
TEST(SecureFlash, KeepsTheCapsuleOfABiosFlashUpdateForTheNextRestart) {
  ScratchDir scratch;
  auto dir = scratch.path() / "board";
  auto capsule = BuildCapsule(NewRom(), kDefaultCapsuleKey);
  {
    vboard::Board& board = vboard::OpenDirectory(dir);
    SecureRequests bios;
    Window();                     // the check's call starts
    ASSERT_TRUE(bios.load(capsule));
    ASSERT_TRUE(bios.verify(2));  // the check's verification
    EXPECT_FALSE(board.find<vboard::SecureFlash>()->has_pending());
    Window();                     // the update's call starts, and loads nothing
    ASSERT_TRUE(bios.verify(2));
    EXPECT_TRUE(board.find<vboard::SecureFlash>()->has_pending());
    EXPECT_EQ(board.find<vboard::SpiFlash>()->counters().erases, 0u) << "nothing is written yet";
    board.save();
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "pending_capsule.bin"));

  vboard::Board& board = vboard::OpenDirectory(dir);
  auto* service = board.find<vboard::SecureFlash>();
  ASSERT_TRUE(service->has_pending());
  auto report = service->install_pending();
  EXPECT_TRUE(report.installed) << report.detail;
  EXPECT_EQ(report.sectors_failed, 0u);
  EXPECT_FALSE(service->has_pending());

  const auto& flash = board.find<vboard::SpiFlash>()->contents();
  auto want = NewRom();
  using firmware::FindRegion;
  auto same = [&](const char* region, const std::vector<uint8_t>& as) {
    const auto* r = FindRegion(region);
    return std::equal(flash.begin() + r->offset, flash.begin() + r->offset + r->size, as.begin() + r->offset);
  };
  EXPECT_TRUE(same("FV_MAIN", want));
  EXPECT_TRUE(same("NVRAM", Rom())) << "NVRAM is kept";
  EXPECT_TRUE(same("ME", Rom())) << "the ME region is not the BIOS's to write";
  // The board's own data survive: the installed BSA_ block and every record but SICF.
  auto bsa = firmware::FindBsa(flash.data(), flash.size());
  ASSERT_TRUE(bsa);
  EXPECT_EQ(flash[bsa->offset + 8], Rom()[bsa->offset + 8]);
  auto store = firmware::WalkRecordStore(flash.data(), flash.size());
  std::vector<std::string> tags;
  for (const auto& r : store.records) tags.push_back(firmware::TagText(r.tag));
  EXPECT_EQ(tags, (std::vector<std::string>{"SNUM", "MACA", "UUID", "SICF"}));
  EXPECT_EQ(flash[store.records.back().offset + 8], 7) << "the new SICF record";
  EXPECT_EQ(flash[store.records.front().offset + 8], 'Q') << "the installed serial number";

  board.save();
  EXPECT_FALSE(std::filesystem::exists(dir / "pending_capsule.bin"));
}

// A capsule loaded over a verified one keeps its verdict only when every byte and the size
// match; a capsule kept for the restart stays as it was whatever is loaded after it.
TEST(SecureFlash, AReloadKeepsTheVerdictOnlyForTheSameBytesAndLeavesThePendingCapsuleAlone) {
  ScratchDir scratch;
  auto dir = scratch.path() / "board";
  const auto capsule = BuildCapsule(NewRom(), kDefaultCapsuleKey);
  vboard::Board& board = vboard::OpenDirectory(dir);
  auto* service = board.find<vboard::SecureFlash>();
  SecureRequests bios;
  Window();
  ASSERT_TRUE(bios.load(capsule));
  ASSERT_TRUE(bios.verify(2));
  Window();
  ASSERT_TRUE(bios.verify(2));
  ASSERT_TRUE(service->has_pending());
  EXPECT_EQ(service->tag_computations(), 1u);

  ASSERT_TRUE(bios.load(capsule));
  EXPECT_TRUE(bios.verify(4));
  EXPECT_EQ(service->tag_computations(), 1u) << "the same bytes: the verdict stands";

  auto last_changed = capsule;
  last_changed.back() ^= 0x01;
  ASSERT_TRUE(bios.load(last_changed));
  EXPECT_FALSE(bios.verify(4));
  EXPECT_EQ(service->verifications().back().reason, "integrity tag mismatch");
  EXPECT_EQ(service->tag_computations(), 2u);

  ASSERT_TRUE(bios.load(capsule));
  EXPECT_TRUE(bios.verify(4)) << "the first capsule again, over the refused one";
  EXPECT_EQ(service->tag_computations(), 3u);

  // The same bytes but one chunk short: not the capsule that was verified.
  for (uint32_t at = 0; at + 0x10000 < capsule.size(); at += 0x10000) ASSERT_TRUE(bios.chunk(capsule, at, 0x10000));
  EXPECT_FALSE(bios.verify(4, uint32_t(capsule.size())));
  EXPECT_EQ(service->verifications().back().reason, "the size does not match the loaded capsule");
  EXPECT_FALSE(bios.verify(4, uint32_t(capsule.size() / 0x10000 * 0x10000)));

  // Whatever was loaded since, the pending capsule is the one the update verified.
  ASSERT_TRUE(bios.load(last_changed));
  ASSERT_TRUE(service->has_pending());
  ASSERT_EQ(service->pending()->size(), capsule.size());
  EXPECT_TRUE(service->pending()->equals(0, capsule.data(), capsule.size()));
  board.save();
  std::ifstream saved(dir / "pending_capsule.bin", std::ios::binary);
  EXPECT_TRUE(std::vector<uint8_t>(std::istreambuf_iterator<char>(saved), {}) == capsule);
}

// A caller that enables flash access writes the flash itself, even if it then writes nothing
// (a partial update without a "SICF" record): nothing is left for the restart to install.
TEST(SecureFlash, TheLibraryTakingFlashAccessSupersedesThePendingCapsule) {
  vboard::Board& board = FreshBoard();
  SecureRequests bios;
  ASSERT_TRUE(bios.load(BuildCapsule(NewRom(), kDefaultCapsuleKey)));
  Window();
  ASSERT_TRUE(bios.verify(2));
  ASSERT_TRUE(board.find<vboard::SecureFlash>()->has_pending());
  FlashRequests flash;
  flash.read(0, 0x1000);
  EXPECT_TRUE(board.find<vboard::SecureFlash>()->has_pending()) << "reading changes nothing";
  flash.enable();
  EXPECT_FALSE(board.find<vboard::SecureFlash>()->has_pending());
}

TEST(SecureFlash, NothingLoadedMeansNothingAcceptedOrKept) {
  vboard::Board& board = FreshBoard();
  SecureRequests bios;
  EXPECT_FALSE(bios.verify(2));
  EXPECT_FALSE(board.find<vboard::SecureFlash>()->has_pending());
  auto report = board.find<vboard::SecureFlash>()->install_pending();
  EXPECT_FALSE(report.installed);
}

}  // namespace
}  // namespace firmware_test
