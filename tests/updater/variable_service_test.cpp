// The variable service's limits, called directly on a board (no export reaches them: the
// library's own writes are one byte, its reads four): data beyond the 0x1A000 bytes the BIOS
// takes from its buffer, and names that do not fit the 512-byte name buffer, are refused
// before any request is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vboard/devices/variable_store.h"
#include "board_setup.h"
#include "updater/variable_service.h"

namespace {

// {4034591C-48EA-4CDC-864F-E7CB61CFD0F2}, as the library stores it.
constexpr uint8_t kGuid[16] = {0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C,
                               0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2};

size_t VariableRequests(vboard::Board& board) {
  size_t n = 0;
  for (const auto& e : board.trace().of("SetPortValReg")) n += e.args["value"] == "0xEF";
  return n;
}

struct LimitCase {
  const char* name;
  size_t name_length;
  uint32_t size;
  uint64_t status;
};

class VariableLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(VariableLimits, AreKeptBeforeAnyRequest) {
  vboard::Board& board = testsupport::OpenFreshBoard();
  board.trace().set_enabled(true);
  ASSERT_TRUE(OpenVariableChannel());
  const std::u16string name(GetParam().name_length, u'V');
  const std::vector<uint8_t> data(GetParam().size, 0x5A);
  EXPECT_EQ(SmiSetVariable(name.c_str(), kGuid, 7, data.size(), data.data()), GetParam().status);
  const bool accepted = GetParam().status == EFI_SUCCESS;
  EXPECT_EQ(VariableRequests(board), accepted ? 1u : 0u);
  if (accepted) {
    const auto stored = board.find<vboard::VariableStoreApi>()->get(
        std::string(name.size(), 'V'), vboard::parse_guid("4034591C-48EA-4CDC-864F-E7CB61CFD0F2"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data, data);
  }
  uint64_t size = 4;
  uint8_t out[4];
  const uint64_t read = SmiGetVariable(name.c_str(), kGuid, nullptr, &size, out);
  EXPECT_EQ(read == EFI_INVALID_PARAMETER, GetParam().name_length > 255) << std::hex << read;
  CloseVariableChannel();
}

INSTANTIATE_TEST_SUITE_P(
    Limits, VariableLimits,
    ::testing::Values(LimitCase{"largest_write", 8, 0x1A000, EFI_SUCCESS},
                      LimitCase{"write_past_the_bios_share", 8, 0x1A001, EFI_INVALID_PARAMETER},
                      LimitCase{"longest_name", 255, 1, EFI_SUCCESS},
                      LimitCase{"name_past_the_buffer", 256, 1, EFI_INVALID_PARAMETER}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
