// Flash-service SMI handlers over the SPI flash, and the FLHB mailbox.
#include "flash_service.h"

#include <cstring>

#include "../device_registry.h"
#include "firmware/flash_layout.h"
#include "../profile.h"
#include "../state_file.h"
#include "published_buffers.h"
#include "secure_flash.h"
#include "spi_flash.h"
#include "firmware/le_fields.h"

namespace vboard {

namespace {

constexpr uint8_t kEnable = 0x20, kRead = 0x21, kErase = 0x22, kWrite = 0x23, kDisable = 0x24;
// The mailbox's flash data buffer runs from 0x1000 up to the secure data buffer at 0x21000,
// exactly this many bytes, so a longer transfer would spill into its neighbour.
constexpr uint32_t kMaxTransfer = 0x20000;
constexpr const char* kFlashServiceStateFile = "flash_service.json";


}  // namespace

FlashService::FlashService(Board& board, std::optional<uint64_t> mailbox)
    : board_(board), mailbox_(mailbox) {}

void FlashService::attach(Board& board) {
  // The loop relies on the five command codes being consecutive. Each handler captures its own
  // code by value, because the loop variable is gone when the SMI arrives.
  for (uint8_t command = kEnable; command <= kDisable; ++command)
    board.smi().on(command, [this, command](SmiRegisters& regs) { on_request(command, regs); });
  // The SMI handlers work without a mailbox, since a caller passes its parameter block's address
  // in register 1.
  if (!mailbox_) return;
  uint64_t base = *mailbox_;
  PlaceBuffers(board, "flhb_buffers", base, kMailboxSize);
  uint8_t record[FlhbRecord::kSize] = {};
  le::Put32(record + FlhbRecord::kFlashData, static_cast<uint32_t>(base + kDataAt));
  le::Put32(record + FlhbRecord::kParamBlock, static_cast<uint32_t>(base + kParamAt));
  le::Put32(record + FlhbRecord::kSecureInfo, static_cast<uint32_t>(base + kInfoAt));
  le::Put32(record + FlhbRecord::kSecureLoad, static_cast<uint32_t>(base + kLoadAt));
  le::Put32(record + FlhbRecord::kSecureData, static_cast<uint32_t>(base + kSecureDataAt));
  le::Put32(record + FlhbRecord::kSecureVerify, static_cast<uint32_t>(base + kVerifyAt));
  board.memory().write(base, record, sizeof record);
}

void FlashService::on_request(uint8_t command, SmiRegisters& regs) {
  Request request{command};
  uint64_t block = regs.r[1];
  if (command == kEnable || command == kDisable) {
    enabled_ = command == kEnable;
    // A caller that takes flash access writes the flash itself, whatever it then writes: a
    // capsule it handed over in this run is not left for the restart to install.
    if (enabled_ && secure_) secure_->flash_written();
    requests_.push_back(request);
    return;
  }
  uint8_t p[ParamBlock::kSize];
  if (!board_.memory().read(block, p, sizeof p)) return;  // no block to answer in
  uint64_t buffer = le::Get32(p + ParamBlock::kBuffer);
  request.mark = le::Get32(p + ParamBlock::kMark);
  request.offset = le::Get32(p + ParamBlock::kOffset);
  request.count = le::Get32(p + ParamBlock::kCount);
  SpiFlash* flash = flash_.get();
  bool in_flash = flash && request.count <= kMaxTransfer && request.offset <= flash->size() &&
                  request.count <= flash->size() - request.offset;
  bool ok = false;
  switch (command) {
    case kRead: {
      char text[8] = {};
      if (request.offset == 0 && request.count == 0 && board_.memory().read(buffer, text, sizeof text) &&
          std::memcmp(text, "ClearNV", 8) == 0) {
        request.clear_nv = true;
        clear_nv_pending_ = true;
        ok = true;
        break;
      }
      if (!in_flash) break;
      std::vector<uint8_t> data(request.count);
      ok = flash->read(request.offset, data.data(), request.count) &&
           board_.memory().write(buffer, data.data(), data.size());
      break;
    }
    case kErase: {
      if (!in_flash || !enabled_) break;
      ok = true;
      if (request.count) {
        uint32_t first = request.offset & ~(firmware::kSectorSize - 1);
        for (uint64_t at = first; at < uint64_t{request.offset} + request.count; at += firmware::kSectorSize)
          ok = flash->erase_sector(static_cast<uint32_t>(at)) && ok;
        if (secure_) secure_->flash_written();
      }
      break;
    }
    case kWrite: {
      if (!in_flash || !enabled_) break;
      std::vector<uint8_t> data(request.count);
      if (!board_.memory().read(buffer, data.data(), data.size())) break;
      ok = request.count == 0 || flash->program(request.offset, data.data(), request.count);
      if (request.count && secure_) secure_->flash_written();
      break;
    }
  }
  request.status = ok ? 0 : 1;
  board_.memory().write(block + ParamBlock::kStatus, &request.status, 1);
  requests_.push_back(request);
}

// Only the pending ClearNV carries over between runs; the enabled flag and the request log are not
// stored.
void FlashService::load(const std::filesystem::path& state_dir) {
  ReadStateFile(state_dir / kFlashServiceStateFile, [&](const ProfileNode& root) {
    root.expect_object({"clear_nv_pending"});
    clear_nv_pending_ = root.boolean_or("clear_nv_pending", false);
  });
}

void FlashService::save(const std::filesystem::path& state_dir) {
  WriteStateFile(state_dir / kFlashServiceStateFile, {{"clear_nv_pending", clear_nv_pending_}});
}


namespace {

void CheckFlashService(const ProfileNode& section) {
  section.expect_object({"present", "mailbox"});
  section.boolean_or("present", true);
  // The bound is 32 bits because the mailbox record holds its buffer addresses in 32-bit fields.
  if (section.has("mailbox")) section["mailbox"].unsigned_value(0xFFFFFFFF);
}

// A profile without the section still gets the device; only "present": false leaves it out.
std::unique_ptr<Device> MakeFlashService(Board& board) {
  const nlohmann::json& profile = board.profile();
  if (profile.contains("flash_service") &&
      !ProfileNode(profile["flash_service"], "/flash_service").boolean_or("present", true))
    return nullptr;
  return std::make_unique<FlashService>(
      board, PublishedAddress(profile, "flash_service", "FLHB", FlashService::kMailboxSize));
}

}  // namespace

VBOARD_DEVICE_ENTRY(flash_service) = {"flash_service", &MakeFlashService, {"flash_service"}, &CheckFlashService};

}  // namespace vboard
