// The variable service on SMI 0xEF over the UEFI variable store, the buffers the BIOS
// publishes through "FLHB" and "ANVM", and ClearNV carried out at the next restart.
#include "firmware_board.h"
#include "platform/vboard/devices/board_restart.h"
#include "platform/vboard/devices/variable_store.h"

namespace firmware_test {
namespace {

// Each test opens a fresh board, and the service tests drive it as a caller would: a request is
// laid out in physical memory, the SMI port is written, and the answer is read back from the same
// buffers. The store is also used directly, to plant variables or to check what a request left
// there, so the port path is compared with a second view. This GUID serves both paths, because a
// variable is looked up by name and GUID together. The buffer and restart tests work on board
// memory and on the store without sending variable requests.
const vboard::Guid kGuid = vboard::parse_guid("C61C31A3-CB5D-46DD-9FE5-8A82BBC72483");

// The library's side: register image, header, name and data buffers.
class VariableRequests {
 public:
  // The name buffer takes at most 256 two-byte characters and the data buffer 0x20000 bytes; send
  // copies without checking, so callers must stay within both.
  VariableRequests() : image_(128), header_(128), name_(512), data_(0x20000) {}

  struct Answer {
    // Bits 15:8 of word0 carry the status and bits 7:0 turn from 0xEF to 0 once a handler answers;
    // bit 0 of word6 is set on failure.
    uint32_t word0, word6;
    // Read back from the request header, where the handler replaces the values that send put in.
    uint32_t attributes, size;
  };

  Answer send(uint32_t sub_command, const std::string& name, uint32_t size,
              const std::vector<uint8_t>& data = {}, uint32_t attributes = 7) {
    // Clearing the whole buffer supplies both the zero high byte of each character and the
    // terminator.
    std::memset(name_.data, 0, 512);
    for (size_t i = 0; i < name.size(); ++i) name_.data[2 * i] = uint8_t(name[i]);
    std::memcpy(header_.data, kGuid.data(), 16);
    // The header has 32-bit address fields, so the buffers must lie below 4 GB.
    header_.put32(16, uint32_t(name_.address));
    header_.put32(20, attributes);
    header_.put32(24, size);
    header_.put32(28, uint32_t(data_.address));
    // Only the first 16 bytes are cleared, enough for tests to tell bytes the handler wrote from
    // bytes it left alone.
    std::memset(data_.data, 0, 16);
    if (!data.empty()) std::memcpy(data_.data, data.data(), data.size());
    std::memset(image_.data, 0, 48);
    // Sub-command 1 gives 0x1EF: the sub-command in bits 15:8, the SMI number in bits 7:0.
    image_.put32(0, sub_command * 256 + 0xEF);
    image_.put32(4, uint32_t(header_.address));
    SetPortValReg(0xB2, 0xEF, 1, 0, 0, 0, 0, uint32_t(image_.address), 0, 0);
    return {image_.get32(0), image_.get32(24), header_.get32(20), header_.get32(24)};
  }
  const uint8_t* data() const { return data_.data; }
  PhysBuffer& name_buffer() { return name_; }

 private:
  PhysBuffer image_, header_, name_, data_;
};

TEST(VariableService, ReadsWritesAndDeletesThroughTheStore) {
  vboard::Board& board = FreshBoard();
  VariableRequests bios;
  // Absent first: "not found".
  auto a = bios.send(1, "FTMActiveFlag", 4);
  EXPECT_EQ(a.word0 & 0xFF, 0u) << "a handler took the request";
  EXPECT_EQ(a.word0 >> 8 & 0xFF, 0x8Eu);
  EXPECT_EQ(a.word6 & 1, 1u);

  a = bios.send(3, "FTMActiveFlag", 1, {1}, 7);
  EXPECT_EQ(a.word6 & 1, 0u);
  auto stored = board.find<vboard::VariableStoreApi>()->get("FTMActiveFlag", kGuid);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data, std::vector<uint8_t>{1});
  EXPECT_EQ(stored->attributes, 7u);

  // Planted straight in the store with five bytes, one more than the capacity of 4 requested next.
  board.find<vboard::VariableStoreApi>()->set({"AmiWrapperSetup", kGuid, 7, {1, 2, 3, 7, 9}});
  a = bios.send(1, "AmiWrapperSetup", 4);
  EXPECT_EQ(a.word6 & 1, 0u);
  EXPECT_EQ(a.size, 5u) << "the variable's whole size";
  EXPECT_EQ(a.attributes, 7u);
  // The fifth byte is 9 in the store, so a 0 here is the one send cleared: the copy stopped at the
  // capacity although the size reported is 5.
  EXPECT_EQ(std::vector<uint8_t>(bios.data(), bios.data() + 5), (std::vector<uint8_t>{1, 2, 3, 7, 0}))
      << "the first four bytes, nothing past the capacity";

  a = bios.send(3, "FTMActiveFlag", 0);  // size 0 deletes
  EXPECT_EQ(a.word6 & 1, 0u);
  EXPECT_FALSE(board.find<vboard::VariableStoreApi>()->get("FTMActiveFlag", kGuid));

  EXPECT_EQ(bios.send(2, "AmiWrapperSetup", 4).word0 >> 8 & 0xFF, 0x86u) << "unsupported sub-command";
  // 256 characters of two bytes fill all 512 bytes of the name buffer.
  a = bios.send(1, std::string(256, 'A'), 4);  // 256 characters: no room for the terminator
  EXPECT_EQ(a.word0 >> 8 & 0xFF, 0x82u);
}

TEST(VariableService, WithoutTheServiceNoHandlerAnswers) {
  FreshBoard({{"variable_service", {{"present", false}}}});
  VariableRequests bios;
  EXPECT_EQ(bios.send(1, "AmiWrapperSetup", 4).word0, 0x1EFu) << "the request is left as it was";
}

uint32_t Read32(vboard::Board& board, uint64_t address) {
  uint8_t b[4] = {};
  EXPECT_TRUE(board.memory().read(address, b, 4));
  // Little-endian; the top byte is widened first so that the shift cannot reach the sign bit of an
  // int.
  return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
}

TEST(PublishedBuffers, LieWhereTheDsdtNamesSay) {
  nlohmann::json names = {{{"name", "RAMB"}, {"value", "0x7FE00000"}},
                          {{"name", "FLHB"}, {"value", "0x7B000000"}},
                          {{"name", "ANVM"}, {"value", "0x7B100000"}}};
  // With both mailbox settings null, the addresses have to come from the DSDT names.
  vboard::Board& board = FreshBoard({{"acpi", {{"dsdt", {{"names", names}}}}},
                                     {"flash_service", {{"mailbox", nullptr}}},
                                     {"variable_service", {{"mailbox", nullptr}}}});
  // FLASH_MAILBOX: data, parameter block, info, load block, secure data, verify block.
  const uint32_t flash_buffers[6] = {0x7B001000, 0x7B000100, 0x7B000200, 0x7B000400, 0x7B021000, 0x7B000500};
  // The pointers start 8 bytes into the mailbox, 4 bytes each: entry 4, the secure data, is read
  // at 0x7B000018.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Read32(board, 0x7B000000 + 8 + 4 * i), flash_buffers[i]) << i;
  // VARIABLE_MAILBOX: register image, header, name, data.
  const uint32_t variable_buffers[4] = {0x7B100100, 0x7B100200, 0x7B100400, 0x7B101000};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Read32(board, 0x7B100000 + 8 + 4 * i), variable_buffers[i]) << i;
  EXPECT_TRUE(board.memory().covering(0x7B021000, 0x10000)) << "the buffers are memory";

  // A section that names another place than the DSDT is a profile error.
  EXPECT_THROW(FreshBoard({{"acpi", {{"dsdt", {{"names", names}}}}}, {"flash_service", {{"mailbox", "0x7C000000"}}}}),
               vboard::ProfileError);
}

TEST(Restart, CarriesOutClearNvByResettingTheVariablesToTheProfile) {
  vboard::Board& board = FreshBoard();
  auto* store = board.find<vboard::VariableStoreApi>();
  // Taken before the extra variable is added, as the count to return to after the clear.
  const auto presets = store->list();
  store->set({"FTMActiveFlag", kGuid, 7, {1}});
  FlashRequests flash;
  // This only leaves a request behind; the variables are reset in RestartFirmware.
  flash.clear_nv();
  vboard::RestartReport report = vboard::RestartFirmware(board);
  EXPECT_TRUE(report.nvram_cleared);
  EXPECT_FALSE(report.capsule_installed);
  EXPECT_FALSE(store->get("FTMActiveFlag", kGuid));
  EXPECT_EQ(store->list().size(), presets.size());
  // Once: the next restart clears nothing.
  store->set({"FTMActiveFlag", kGuid, 7, {1}});
  EXPECT_FALSE(vboard::RestartFirmware(board).nvram_cleared);
  EXPECT_TRUE(store->get("FTMActiveFlag", kGuid));
}

}  // namespace
}  // namespace firmware_test
