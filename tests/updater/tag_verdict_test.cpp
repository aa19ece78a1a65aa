// One update verifies the capsule twice, in the check and in the update, on the capsule the
// check loaded into the BIOS. The BIOS computes the integrity tag once and reuses its
// verdict only for bytes proved equal to the ones it verified.
#include <gtest/gtest.h>

#include <cstring>

#include "updater_fixtures.h"

namespace updater_test {
namespace {

constexpr uint32_t kChunk = 0x10000;

// Loads `capsule` into the BIOS's secure-flash service the way the library does (SMI 0x1D,
// 64 KiB chunks through a buffer in physical memory), as another caller could between the
// library's two calls.
void LoadIntoBios(vboard::Board& board, const std::vector<uint8_t>& capsule) {
  uint64_t data_handle = 0, block_handle = 0;
  const uint64_t data = board.memory().allocate(kChunk, &data_handle);
  const uint64_t block = board.memory().allocate(0x100, &block_handle);
  ASSERT_NE(data, 0u);
  ASSERT_NE(block, 0u);
  for (uint32_t at = 0; at < capsule.size(); at += kChunk) {
    const uint32_t n = std::min<uint32_t>(kChunk, uint32_t(capsule.size()) - at);
    uint8_t request[17] = {};
    for (int i = 0; i < 4; ++i) {
      request[i] = uint8_t(data >> (8 * i));
      request[8 + i] = uint8_t(at >> (8 * i));
      request[12 + i] = uint8_t(n >> (8 * i));
    }
    request[16] = 1;
    board.memory().write(data, capsule.data() + at, n);
    board.memory().write(block, request, sizeof request);
    vboard::SmiRegisters regs;
    regs.r[1] = uint32_t(block);
    regs.r[2] = uint32_t(block >> 32);
    board.smi().raise(0x1D, regs);
    uint8_t status = 1;
    board.memory().read(block + 16, &status, 1);
    ASSERT_EQ(status, 0) << "chunk at " << at;
  }
  board.memory().free(data_handle);
  board.memory().free(block_handle);
}

TEST(TagVerdict, AnUpdateComputesTheTagOnce) {
  UpdaterHarness flup;
  flup.set_caller_id(kDirectFlashCaller);
  FirmwareSpec next;
  next.revisions["FV_MAIN"] = 2;
  std::vector<uint8_t> capsule = CapsuleOf(Image(next));
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS) << flup.message();
  ASSERT_EQ(flup.update(capsule), STATUS_SUCCESS) << flup.message();
  vboard::SecureFlash* bios = flup.board().find<vboard::SecureFlash>();
  ASSERT_EQ(bios->verifications().size(), 2u);
  EXPECT_TRUE(bios->verifications()[1].accepted);
  EXPECT_EQ(bios->tag_computations(), 1u);
}

// The same capsule loaded again is compared, not hashed again; one byte changed in the ROM
// or in the tag itself makes the BIOS judge it afresh and refuse it.
TEST(TagVerdict, ACapsuleChangedBetweenTheTwoVerificationsIsRefused) {
  for (uint32_t changed_at : {0u, 0x100u + 8u, 0x1000u + 0x690000u, 0x01000FFFu}) {
    SCOPED_TRACE(changed_at);
    UpdaterHarness flup;
    flup.set_caller_id(kDirectFlashCaller);
    FirmwareSpec next;
    next.revisions["FV_MAIN"] = 2;
    std::vector<uint8_t> capsule = CapsuleOf(Image(next));
    const std::vector<uint8_t> before = flup.flash();
    ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS) << flup.message();

    LoadIntoBios(flup.board(), capsule);
    EXPECT_EQ(flup.board().find<vboard::SecureFlash>()->tag_computations(), 1u) << "the same bytes again";

    std::vector<uint8_t> changed = capsule;
    changed[changed_at] ^= 0x01;
    LoadIntoBios(flup.board(), changed);
    EXPECT_NE(flup.update(capsule), STATUS_SUCCESS) << "the BIOS verified a capsule it had not seen";
    EXPECT_FALSE(flup.board().find<vboard::SecureFlash>()->verifications().back().accepted);
    EXPECT_EQ(flup.flash(), before);
  }
}

}  // namespace
}  // namespace updater_test
