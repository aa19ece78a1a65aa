// The spill buffer that keeps the firmware's capsule copy out of resident memory: bytes as
// written across piece boundaries, growth and shrinking, copies and forks that do not share
// writes, no mapping of the bytes, and memory in their place where the system takes no more.
#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/vboard/spill_buffer.h"

namespace {

using vboard::SpillBuffer;

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 131 + seed + (i >> 16));
  return bytes;
}

std::vector<uint8_t> ReadAll(const SpillBuffer& buffer) {
  std::vector<uint8_t> bytes(size_t(buffer.size()));
  EXPECT_TRUE(buffer.read(0, bytes.data(), bytes.size()));
  return bytes;
}

TEST(SpillBuffer, HoldsTheBytesAsWrittenAndHandsThemOutInBoundedPieces) {
  const size_t kSize = 3 * SpillBuffer::kPiece + 17;
  const std::vector<uint8_t> want = Pattern(kSize, 5);
  SpillBuffer buffer;
  EXPECT_TRUE(buffer.empty());
  // Chunks of an odd size, in order, as a capsule arrives.
  for (size_t at = 0; at < kSize; at += 0x7FFF) buffer.write(at, want.data() + at, std::min<size_t>(0x7FFF, kSize - at));
  ASSERT_EQ(buffer.size(), kSize);
  EXPECT_EQ(ReadAll(buffer), want);

  for (uint64_t offset : {uint64_t(0), uint64_t(SpillBuffer::kPiece - 1), uint64_t(kSize - 1)}) {
    SCOPED_TRACE(offset);
    std::vector<uint8_t> got;
    size_t largest = 0;
    ASSERT_TRUE(buffer.each_piece(offset, kSize - offset, [&](const uint8_t* p, size_t n) {
      largest = std::max(largest, n);
      got.insert(got.end(), p, p + n);
    }));
    EXPECT_LE(largest, SpillBuffer::kPiece);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin() + offset, want.end()));
    EXPECT_EQ(got.size(), kSize - offset);
  }

  EXPECT_TRUE(buffer.equals(SpillBuffer::kPiece - 3, want.data() + SpillBuffer::kPiece - 3, 0x10003));
  std::vector<uint8_t> other(want.begin() + 100, want.begin() + 200);
  other.back() ^= 1;
  EXPECT_FALSE(buffer.equals(100, other.data(), other.size())) << "the last byte differs";

  // Nothing past the end is read or handed out.
  uint8_t byte = 0;
  EXPECT_FALSE(buffer.read(kSize, &byte, 1));
  EXPECT_TRUE(buffer.read(kSize, &byte, 0));
  EXPECT_FALSE(buffer.each_piece(kSize - 1, 2, [](const uint8_t*, size_t) { ADD_FAILURE(); }));
  EXPECT_FALSE(buffer.equals(kSize - 1, want.data(), 2));
}

TEST(SpillBuffer, GrowsWithZerosAndShrinks) {
  SpillBuffer buffer;
  const uint8_t tail[3] = {1, 2, 3};
  buffer.write(0x20000, tail, sizeof tail);
  std::vector<uint8_t> want(0x20003, 0);
  std::copy(tail, tail + 3, want.begin() + 0x20000);
  EXPECT_EQ(ReadAll(buffer), want) << "the gap reads as zeros";

  buffer.resize(0x10);
  EXPECT_EQ(ReadAll(buffer), std::vector<uint8_t>(0x10, 0));
  buffer.write(0x10, tail, 1);
  buffer.resize(0x20001);
  want.assign(0x20001, 0);
  want[0x10] = 1;
  EXPECT_EQ(ReadAll(buffer), want) << "the bytes cut off do not come back";
  buffer.resize(0);
  EXPECT_TRUE(buffer.empty());
}

TEST(SpillBuffer, ACopyIsItsOwn) {
  const std::vector<uint8_t> want = Pattern(0x30001, 9);
  SpillBuffer buffer;
  buffer.write(0, want.data(), want.size());
  auto whole = buffer.copy();
  auto prefix = buffer.copy(0x10001);
  const uint8_t x = 0xEE;
  whole->write(0, &x, 1);
  buffer.write(5, &x, 1);
  std::vector<uint8_t> changed = want;
  changed[0] = x;
  EXPECT_EQ(ReadAll(*whole), changed);
  EXPECT_EQ(ReadAll(*prefix), std::vector<uint8_t>(want.begin(), want.begin() + 0x10001));
  changed = want;
  changed[5] = x;
  EXPECT_EQ(ReadAll(buffer), changed);
  EXPECT_TRUE(SpillBuffer().copy()->empty());
}

#if defined(__linux__)
bool MapsMention(const std::string& text) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(SpillBuffer, TheBytesAreNeverMappedAndAForkedChildHasItsOwn) {
  const std::vector<uint8_t> want = Pattern(0x40000, 3);
  SpillBuffer buffer;
  buffer.write(0, want.data(), want.size());
  EXPECT_FALSE(MapsMention("vboard-spill"));

  const pid_t child = ::fork();
  if (child == 0) {
    // The child sees the bytes as they were at the fork; its writes stay its own.
    std::vector<uint8_t> seen(want.size());
    bool same = buffer.read(0, seen.data(), seen.size()) && seen == want;
    const std::vector<uint8_t> other = Pattern(0x40000, 77);
    buffer.write(0, other.data(), other.size());
    ::_exit(same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child saw other bytes";
  EXPECT_EQ(ReadAll(buffer), want) << "the child's write reached the parent";
}

// Under a file-size limit the memfd takes no more: the bytes move to memory, none lost, and
// the process is not ended by the limit's signal.
TEST(SpillBuffer, AFileSizeLimitMovesTheBytesToMemory) {
  const std::vector<uint8_t> want = Pattern(0x30000, 11);
  const pid_t child = ::fork();
  if (child == 0) {
    struct rlimit limit = {0x18000, 0x18000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    SpillBuffer buffer;
    for (size_t at = 0; at < want.size(); at += 0x10000) buffer.write(at, want.data() + at, 0x10000);
    auto copy = buffer.copy();
    std::vector<uint8_t> seen(want.size()), copied(want.size());
    bool same = buffer.read(0, seen.data(), seen.size()) && seen == want &&
                copy->read(0, copied.data(), copied.size()) && copied == want;
    ::_exit(same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
