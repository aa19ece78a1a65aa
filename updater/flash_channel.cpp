// Opening and closing the flash channel, and the FLHB mailbox lookup behind it.
#include "flash_channel.h"

#include "dsdt_record.h"
#include "../fwaccess/le_fields.h"
#include "messages.h"
#include "region_table.h"
#include "status_codes.h"

SecureFlashBuffers g_secure_buffers = {};
FlashChannel g_flash = {};

namespace {

// The FLHB lookup, kept for the life of the library once found.
DsdtRecord g_flash_mailbox = {};

HWAX_PHYS MailboxAddress(uint32_t field) {
  return g_flash_mailbox.record.view != nullptr ? LoadLe32(g_flash_mailbox.record.view + field) : 0;
}

// A buffer from the mailbox when the BIOS published one, else a fresh allocation.
bool GetBuffer(PhysBuffer& buffer, uint32_t field, uint32_t size, bool below_4g) {
  if (g_flash_mailbox.record.view != nullptr)
    return MapPhysBuffer(buffer, MailboxAddress(field), size);
  return AllocatePhysBuffer(buffer, size, below_4g);
}

bool SetUpSecureBuffers() {
  if (g_flash_mailbox.record.view == nullptr) FindDsdtRecord("FLHB", flhb_record::kSize, g_flash_mailbox);
  SecureFlashBuffers& s = g_secure_buffers;
  if (GetBuffer(s.info, flhb_record::kSecureInfo, kSecureInfoSize, false) &&
      GetBuffer(s.load, flhb_record::kSecureLoad, kSecureLoadBlockSize, false) &&
      GetBuffer(s.data, flhb_record::kSecureData, kSecureDataBufferSize, false) &&
      GetBuffer(s.verify, flhb_record::kSecureVerify, kSecureVerifyBlockSize, false)) {
    s.ready = true;
    return true;
  }
  ReleasePhysBuffer(s.info);
  ReleasePhysBuffer(s.load);
  ReleasePhysBuffer(s.data);
  ReleasePhysBuffer(s.verify);
  return false;
}

}  // namespace

const uint8_t* MapFlashWindow(HWAX_HANDLE* handle) {
  return static_cast<const uint8_t*>(MapPhysToLin(kFlashWindowBase, kFlashSize, handle));
}

void UnmapFlashWindow(HWAX_HANDLE handle, const uint8_t* window) {
  if (window != nullptr) UnmapPhysicalMemory(handle, const_cast<uint8_t*>(window));
}

uint32_t OpenFlashChannel() {
  StoreMessage(kMsgDriverShell);
  g_flash.window = MapFlashWindow(&g_flash.window_handle);
  if (g_flash.window == nullptr) return STATUS_DRIVER_ERROR;
  if (!g_secure_buffers.ready && !SetUpSecureBuffers()) {
    CloseFlashChannel();
    return STATUS_DRIVER_ERROR;
  }
  // Both addresses go into 32-bit fields of the parameter block and the register words.
  if (!GetBuffer(g_flash.data, flhb_record::kFlashData, kFlashDataBufferSize, true) ||
      !GetBuffer(g_flash.param, flhb_record::kParamBlock, kFlashParamBlockSize, true)) {
    CloseFlashChannel();
    return STATUS_DRIVER_ERROR;
  }
  return STATUS_SUCCESS;
}

void CloseFlashChannel() {
  UnmapFlashWindow(g_flash.window_handle, g_flash.window);
  g_flash.window = nullptr;
  g_flash.window_handle = nullptr;
  ReleasePhysBuffer(g_flash.data);
  ReleasePhysBuffer(g_flash.param);
}

void SendSmiRequest(uint8_t command, uint64_t block_address) {
  SetPortValReg(kSmiCommandPort, command, 1, 0, uint32_t(block_address),
                uint32_t(block_address >> 32), 0, 0, 0, 0);
}
