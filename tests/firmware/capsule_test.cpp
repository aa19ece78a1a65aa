// The capsule file and its integrity tag: header layout, a tag that any changed byte breaks,
// and the digest underneath it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/capsule.h"
#include "firmware/firmware_image.h"
#include "firmware/sha256.h"

namespace firmware {
namespace {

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
  EXPECT_EQ(h->image_size, 0x01001000u);
  EXPECT_EQ(h->rom_offset, 0x1000u);
  EXPECT_TRUE(std::equal(rom_->begin(), rom_->end(), c.begin() + 0x1000));
  // The tag lies outside the 30 bytes the library reads.
  EXPECT_GE(kCapsuleTagOffset, 30u);
  EXPECT_FALSE(ReadCapsuleHeader(c.data(), 29));
  EXPECT_THROW(BuildCapsule(std::vector<uint8_t>(100), kDefaultCapsuleKey), std::invalid_argument);
}

TEST_F(Capsule, AnyChangedByteBreaksTheTag) {
  auto c = *capsule_;
  EXPECT_EQ(CheckCapsuleTag(c.data(), c.size(), kDefaultCapsuleKey), TagState::kValid);
  EXPECT_EQ(CheckCapsuleTag(c.data(), c.size(), "another board's key"), TagState::kMismatch);
  for (size_t at : {size_t{20}, size_t{0x80}, size_t{kCapsuleTagOffset + 8}, size_t{0x1000},
                    size_t{0x6D1234 + 0x1000}, c.size() - 1}) {
    SCOPED_TRACE(at);
    c[at] ^= 0x01;
    EXPECT_EQ(CheckCapsuleTag(c.data(), c.size(), kDefaultCapsuleKey), TagState::kMismatch);
    c[at] ^= 0x01;
  }
  c[kCapsuleTagOffset] = 'x';
  EXPECT_EQ(CheckCapsuleTag(c.data(), c.size(), kDefaultCapsuleKey), TagState::kMissing);
  EXPECT_EQ(CheckCapsuleTag(c.data(), 0x110, kDefaultCapsuleKey), TagState::kMissing);
}

// The tag by the definition: HMAC-SHA-256 (our own) of the bytes with the tag's 40 taken as zero.
Digest TagByDefinition(std::vector<uint8_t> bytes, std::string_view key) {
  for (size_t at = kCapsuleTagOffset; at < kCapsuleTagOffset + kCapsuleTagSize && at < bytes.size(); ++at)
    bytes[at] = 0;
  HmacSha256 mac(key);
  mac.update(bytes.data(), bytes.size());
  return mac.finish();
}

// Feeds `bytes` to a stream in pieces of `piece` bytes (0: cut at the tag's edges instead).
void Feed(CapsuleTagStream& stream, const std::vector<uint8_t>& bytes, size_t piece) {
  std::vector<size_t> cuts;
  if (piece == 0) {
    cuts = {kCapsuleTagOffset, kCapsuleTagOffset + 8, kCapsuleTagOffset + kCapsuleTagSize};
  } else {
    for (size_t at = piece; at < bytes.size(); at += piece) cuts.push_back(at);
  }
  size_t from = 0;
  for (size_t cut : cuts) {
    if (cut >= bytes.size()) break;
    stream.update(bytes.data() + from, cut - from);
    from = cut;
  }
  stream.update(bytes.data() + from, bytes.size() - from);
}

TEST(CapsuleTagStream, EqualsTheTagOfTheWholeForEverySizeAndSplit) {
  std::vector<uint8_t> bytes(0x20037);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + (i >> 8));
  for (size_t size : {size_t{0}, size_t{1}, size_t{0xFF}, size_t{0x100}, size_t{0x101}, size_t{0x107},
                      size_t{0x108}, size_t{0x127}, size_t{0x128}, size_t{0x129}, size_t{0xFFFF},
                      size_t{0x10000}, size_t{0x10001}, bytes.size()}) {
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(size));
    const Digest want = TagByDefinition(part, kDefaultCapsuleKey);
    EXPECT_EQ(Hex(CapsuleTag(part.data(), part.size(), kDefaultCapsuleKey)), Hex(want)) << size;
    for (size_t piece : {size_t{0}, size_t{1}, size_t{0x27}, size_t{0x100}, size_t{0x10000}, size + 1}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", pieces of " + std::to_string(piece));
      CapsuleTagStream stream(kDefaultCapsuleKey);
      Feed(stream, part, piece);
      EXPECT_EQ(Hex(stream.tag()), Hex(want));
    }
  }
}

TEST_F(Capsule, TheStreamedCheckJudgesAsTheWholeOne) {
  auto c = *capsule_;
  auto check = [&c](size_t piece, std::string_view key = kDefaultCapsuleKey) {
    CapsuleTagStream stream(key);
    Feed(stream, c, piece);
    return stream.check();
  };
  for (size_t piece : {size_t{0}, size_t{0x1F}, size_t{0x10000}})
    EXPECT_EQ(check(piece), TagState::kValid) << piece;
  EXPECT_EQ(check(0x10000, "another board's key"), TagState::kMismatch);
  c.back() ^= 0x80;
  EXPECT_EQ(check(0x10000), TagState::kMismatch) << "the last byte changed";
  c.back() ^= 0x80;
  c[kCapsuleTagOffset + 7] = '!';
  EXPECT_EQ(check(0x10000), TagState::kMissing);
  c = std::vector<uint8_t>(capsule_->begin(), capsule_->begin() + kCapsuleTagOffset + kCapsuleTagSize - 1);
  EXPECT_EQ(check(1), TagState::kMissing) << "the tag is cut short";
}

}  // namespace
}  // namespace firmware
