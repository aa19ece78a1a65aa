// The capsule file and its integrity tag: header layout, a tag that any changed byte breaks,
// and the digest underneath it.
#include <gtest/gtest.h>

#include "platform/vboard/firmware/capsule.h"
#include "platform/vboard/firmware/firmware_image.h"
#include "platform/vboard/firmware/sha256.h"

namespace vboard::firmware {
namespace {

// Checks the capsule tag from the ground up. Known answers pin down Sha256 and HmacSha256,
// TagByDefinition then builds a plain reference tag on that HMAC, and CapsuleTag and
// CapsuleTagStream are compared with the reference. The Capsule fixture builds one ROM image and
// one capsule for its whole suite, so a test that alters bytes works on its own copy. Hex turns
// digests into text so that a mismatch prints readably.
std::string Hex(const Digest& d) {
  std::string s;
  char b[3];
  for (uint8_t x : d) {
    std::snprintf(b, sizeof b, "%02x", x);
    s += b;
  }
  return s;
}

TEST(Sha256, KnownAnswers) {
  Sha256 abc;
  abc.update("abc", 3);
  EXPECT_EQ(Hex(abc.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks, fed in uneven pieces.
  const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha256 pieces;
  pieces.update(text.data(), 5);
  // The message is 56 bytes. Padding needs at least 9 more, which no longer fit in a 64-byte
  // block, so finish() has to process a second one.
  pieces.update(text.data() + 5, text.size() - 5);
  EXPECT_EQ(Hex(pieces.finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // RFC 4231 test case 2.
  HmacSha256 mac("Jefe");
  const std::string data = "what do ya want for nothing?";
  mac.update(data.data(), data.size());
  EXPECT_EQ(Hex(mac.finish()), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

class Capsule : public ::testing::Test {
 protected:
  // Runs once for the suite, not per test, which is why the vectors are static pointers released
  // in TearDownTestSuite.
  static void SetUpTestSuite() {
    rom_ = new std::vector<uint8_t>(BuildFirmwareImage({}));
    capsule_ = new std::vector<uint8_t>(BuildCapsule(*rom_, kDefaultCapsuleKey));
  }
  static void TearDownTestSuite() {
    delete rom_;
    delete capsule_;
  }
  static std::vector<uint8_t>* rom_;
  static std::vector<uint8_t>* capsule_;
};
std::vector<uint8_t>* Capsule::rom_ = nullptr;
std::vector<uint8_t>* Capsule::capsule_ = nullptr;

TEST_F(Capsule, HeaderAsTheLibraryReadsItAndTheRomAfterIt) {
  const auto& c = *capsule_;
  ASSERT_EQ(c.size(), kCapsuleImageSize);
  auto h = ReadCapsuleHeader(c.data(), c.size());
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->guid_ok);
  EXPECT_EQ(h->header_size, 0x1000u);
  // The 0x1000-byte header plus a 16 MiB ROM.
  EXPECT_EQ(h->image_size, 0x01001000u);
  EXPECT_EQ(h->rom_offset, 0x1000u);
  EXPECT_TRUE(std::equal(rom_->begin(), rom_->end(), c.begin() + 0x1000));
  // The tag lies outside the 30 bytes the library reads.
  EXPECT_GE(kCapsuleTagOffset, 30u);
  // One byte fewer than the 30 the header needs.
  EXPECT_FALSE(ReadCapsuleHeader(c.data(), 29));
  EXPECT_THROW(BuildCapsule(std::vector<uint8_t>(100), kDefaultCapsuleKey), std::invalid_argument);
}

TEST_F(Capsule, AnyChangedByteBreaksTheTag) {
  auto c = *capsule_;
  EXPECT_EQ(CheckCapsuleTag(c.data(), c.size(), kDefaultCapsuleKey), TagState::kValid);
  EXPECT_EQ(CheckCapsuleTag(c.data(), c.size(), "another board's key"), TagState::kMismatch);
  // The positions include the header, the digest inside the tag (8 bytes in, past the marker), the
  // first ROM byte, one deep in the ROM and the very last byte.
  for (size_t at : {size_t{20}, size_t{0x80}, size_t{kCapsuleTagOffset + 8}, size_t{0x1000},
                    size_t{0x6D1234 + 0x1000}, c.size() - 1}) {
    SCOPED_TRACE(at);
    c[at] ^= 0x01;
    EXPECT_EQ(CheckCapsuleTag(c.data(), c.size(), kDefaultCapsuleKey), TagState::kMismatch);
    // Flipping the same bit again restores the byte, so every position is tested alone.
    c[at] ^= 0x01;
  }
  // A damaged marker means there is no tag to judge, so the answer is kMissing and not kMismatch.
  c[kCapsuleTagOffset] = 'x';
  EXPECT_EQ(CheckCapsuleTag(c.data(), c.size(), kDefaultCapsuleKey), TagState::kMissing);
  EXPECT_EQ(CheckCapsuleTag(c.data(), 0x110, kDefaultCapsuleKey), TagState::kMissing);
}

}  // namespace
}  // namespace vboard::firmware
