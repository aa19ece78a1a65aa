// The update writes only the capsule its check loaded: the library keeps a digest of what it
// streamed to the BIOS, and a buffer that no longer matches is refused before anything is
// sent or written. Also the digest itself, on both block functions.
#include <gtest/gtest.h>

#include <string>

#include "updater/sha256.h"
#include "updater_fixtures.h"

namespace updater_test {
namespace {

struct ChangeCase {
  const char* name;
  uint32_t rom_offset;  // ROM image offset of the changed byte; kNoRom: the capsule header
  bool reload;          // the library is loaded afresh between check and update
};
constexpr uint32_t kNoRom = 0xFFFFFFFF;

class ChangedBuffer : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedBuffer, IsRefusedAndNothingIsWritten) {
  UpdaterHarness flup;
  Install(flup, Image());
  FirmwareSpec next;
  next.revisions["FV_MAIN"] = 2;
  auto capsule = CapsuleOf(Image(next));
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  if (GetParam().rom_offset == kNoRom) capsule[100] ^= 1;  // a header byte the library never reads
  else if (GetParam().rom_offset != 0) RomIn(capsule)[GetParam().rom_offset] ^= 1;
  if (GetParam().reload) {
    flup.reload();
    flup.set_caller_id(kDirectFlashCaller);
  }
  flup.clear_trace();
  EXPECT_EQ(flup.update(capsule), STATUS_SECURITY_FAILED);
  EXPECT_EQ(flup.message(), "Security verification failed.");
  EXPECT_TRUE(Flash(flup).operations().empty());
  for (uint8_t command : flup.smi_commands())  // 0x1E, the service's availability, may be asked
    EXPECT_TRUE(command < 0x1D || command > 0x24 || command == 0x1E)
        << "no load, verification or flash request: " << int(command);
  EXPECT_FALSE(flup.board().find<vboard::SecureFlash>()->has_pending());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedBuffer,
    ::testing::Values(ChangeCase{"fv_main", 0x6D1010, false},
                      ChangeCase{"record_store_sicf", 0x564010, false},
                      ChangeCase{"capsule_header", kNoRom, false},
                      ChangeCase{"unchanged_but_no_check_in_this_load", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The check's own change, the record store merged in place, is what the update expects.
TEST(ChangedBuffer, TheChecksMergeIsTheBufferTheUpdateTakes) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  FirmwareSpec with_serial;  // a record the image does not bring, so the merge changes the store
  with_serial.records.insert(with_serial.records.begin(), {0x4D554E53, {1, 2, 3, 4, 5}});
  const auto installed = Image(with_serial);
  Install(flup, installed);
  auto capsule = CapsuleOf(Image());
  const auto store_as_built = std::vector<uint8_t>(RomIn(capsule) + 0x564000, RomIn(capsule) + 0x568000);
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS);
  ASSERT_FALSE(std::equal(store_as_built.begin(), store_as_built.end(), RomIn(capsule) + 0x564000))
      << "the fixture's merge must change the store";
  EXPECT_EQ(flup.update(capsule), STATUS_SUCCESS) << flup.message();
}

// A BIOS-flash caller's BIOS installs its own verified copy: its buffer is not held to it.
TEST(ChangedBuffer, DoesNotConcernTheBiosFlashPath) {
  UpdaterHarness bios;
  Install(bios, Image());
  auto handed_over = CapsuleOf(Image());
  bios.set_caller_id(kBiosFlashCaller);
  ASSERT_EQ(bios.check(handed_over), STATUS_SUCCESS);
  RomIn(handed_over)[0x6D1010] ^= 1;
  EXPECT_EQ(bios.update(handed_over), STATUS_SUCCESS);
  EXPECT_TRUE(bios.board().find<vboard::SecureFlash>()->has_pending());
}

std::string Hex(const uint8_t* digest) {
  std::string text;
  char two[3];
  for (uint32_t i = 0; i < kSha256Size; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    text += two;
  }
  return text;
}

// FIPS 180-4 examples, fed in uneven pieces, on the portable block function and on the
// processor's (where it has the SHA extensions).
TEST(Sha256, BothBlockFunctionsGiveTheStandardDigests) {
  const std::string million(1000000, 'a');
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (bool portable : {true, false}) {
    const bool accelerated = Sha256UsePortable(portable);
    if (!portable && !accelerated) GTEST_LOG_(INFO) << "no SHA extensions on this processor";
    for (const auto& c : cases) {
      Sha256 sha;
      Sha256Begin(sha);
      const auto* bytes = reinterpret_cast<const uint8_t*>(c.message.data());
      for (size_t at = 0, piece = 1; at < c.message.size(); at += piece, piece = piece * 3 + 1)
        Sha256Feed(sha, bytes + at, std::min(piece, c.message.size() - at));
      uint8_t digest[kSha256Size];
      Sha256End(sha, digest);
      EXPECT_EQ(Hex(digest), c.digest) << (portable ? "portable, " : "SHA extensions, ")
                                        << c.message.size() << " bytes";
    }
  }
}

// A piece's digest is SHA-256 over the digests of its four quarters (multiples of 64 bytes)
// and of the rest, the same on both block functions.
TEST(Sha256, PieceDigestIsTheTreeOfItsQuarters) {
  std::vector<uint8_t> data(0x10000 + 300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 9));
  auto digest_of = [](const uint8_t* bytes, size_t size, uint8_t* out) {
    Sha256 sha;
    Sha256Begin(sha);
    Sha256Feed(sha, bytes, size);
    Sha256End(sha, out);
  };
  for (size_t size : {size_t(0x10000), data.size(), size_t(200)}) {
    const size_t quarter = size / 256 * 64;
    uint8_t parts[5 * kSha256Size], expected[kSha256Size];
    for (int l = 0; l < 4; ++l) digest_of(data.data() + l * quarter, quarter, parts + l * kSha256Size);
    digest_of(data.data() + 4 * quarter, size - 4 * quarter, parts + 4 * kSha256Size);
    digest_of(parts, sizeof parts, expected);
    for (bool portable : {true, false}) {
      Sha256UsePortable(portable);
      uint8_t piece[kSha256Size];
      Sha256Piece(data.data(), size, piece);
      EXPECT_EQ(Hex(piece), Hex(expected)) << size << (portable ? " portable" : " SHA extensions");
    }
  }
}

}  // namespace
}  // namespace updater_test
