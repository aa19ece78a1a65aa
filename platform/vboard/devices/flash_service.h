// The BIOS's flash service: software SMIs 0x20 (enable flash access), 0x21 (read a range
// into the data buffer, or ClearNV), 0x22 (erase), 0x23 (program) and 0x24 (disable), with
// the physical address of the 17-byte FLASH_PARAM_BLOCK in register 1:
//   +0 data buffer address, +4 record-store mark (0x80000000), +8 flash offset, +12 byte
//   count, +16 status (the BIOS writes 0, or 1 when the flash reported a failure or the
//   request was refused).
//
// Erase and program need flash access enabled; a read does not. An erase clears every 4 KiB
// sector the range touches, as the chip's sector erase does. A request of more than 128 KiB
// or outside the flash is refused. ClearNV is a read request of 0 bytes at offset 0 whose
// data buffer starts with "ClearNV\0": the BIOS notes it and clears NVRAM at the next restart.
//
// The mailbox: when the DSDT publishes "FLHB" (published_buffers.h), this device lays out
// the 32-byte FLASH_MAILBOX record at the name's value with the six buffers of the
// secure-flash and flash services after it.
//   "flash_service": {"present": true, "mailbox": "0x7A000000"}   (mailbox optional)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "../board.h"
#include "secure_flash.h"
#include "spi_flash.h"

namespace vboard {
}  // namespace vboard

namespace vboard {

class FlashService : public Device {
 public:
  static constexpr const char* kName = "flash_service";
  // Mailbox layout: record, parameter block, secure-flash info/load/verify, data buffers.
  static constexpr uint32_t kParamAt = 0x100, kInfoAt = 0x200, kLoadAt = 0x400, kVerifyAt = 0x500;
  static constexpr uint32_t kDataAt = 0x1000, kSecureDataAt = 0x21000, kMailboxSize = 0x31000;

  // The FLHB record (32 bytes): eight unused bytes, then the buffers' 32-bit addresses in the
  // order of the library's FLASH_MAILBOX.
  struct FlhbRecord {
    static constexpr size_t kFlashData = 8, kParamBlock = 12, kSecureInfo = 16, kSecureLoad = 20,
                            kSecureData = 24, kSecureVerify = 28, kSize = 32;
  };
  // The parameter block of a flash request (17 bytes).
  struct ParamBlock {
    static constexpr size_t kBuffer = 0, kMark = 4, kOffset = 8, kCount = 12, kStatus = 16, kSize = 17;
  };

  struct Request {
    uint8_t command;
    uint32_t offset = 0, count = 0, mark = 0;
    uint8_t status = 0;
    bool clear_nv = false;
  };

  FlashService(Board& board, std::optional<uint64_t> mailbox);

  void attach(Board& board) override;
  void load(const std::filesystem::path& state_dir) override;
  void save(const std::filesystem::path& state_dir) override;

  const std::vector<Request>& requests() const { return requests_; }
  void clear_requests() { requests_.clear(); }
  bool enabled() const { return enabled_; }
  std::optional<uint64_t> mailbox() const { return mailbox_; }
  // ClearNV was asked for and the board has not restarted since.
  bool clear_nv_pending() const { return clear_nv_pending_; }
  // The restart's part: answers whether NVRAM was to be cleared, and forgets the request.
  bool take_clear_nv() {
    bool was = clear_nv_pending_;
    clear_nv_pending_ = false;
    return was;
  }

 private:
  void on_request(uint8_t command, SmiRegisters& regs);

  Board& board_;
  Link<SpiFlash> flash_{this, "flash"};
  OptionalLink<SecureFlash> secure_{this, "secure"};  // null without the secure-flash service
  std::optional<uint64_t> mailbox_;
  bool enabled_ = false;
  bool clear_nv_pending_ = false;
  std::vector<Request> requests_;
};


}  // namespace vboard
