// The secure-flash service's request blocks (SECURE_LOAD_BLOCK, SECURE_VERIFY_BLOCK) and the
// availability answer.
#include "secure_flash.h"

#include "../fwaccess/memory_routines.h"
#include "../fwaccess/le_fields.h"
#include "checked_capsule.h"
#include "flash_channel.h"
#include "status_codes.h"

namespace {

// Hands a capsule to the BIOS chunk by chunk and requests verification, both through SMI request
// blocks. Each operation first consults SecureServiceAvailable, which queries the BIOS at most
// once and caches the answer. The blocks and data buffer in g_secure_buffers are shared, so
// requests must run one after another.
constexpr uint32_t kInfoClearedBytes = 259;
constexpr uint32_t kVerifyBlockUsed = 34;
constexpr uint32_t kChunkSize = kSecureDataBufferSize;

bool g_availability_asked = false;
bool g_available = false;

}  // namespace

bool SecureServiceAvailable() {
  if (!g_availability_asked) {
    // Marked even when the buffers are not ready, so the buffers must be set up before the first
    // call; otherwise the answer stays false.
    g_availability_asked = true;
    if (g_secure_buffers.ready) {
      uint8_t* info = g_secure_buffers.info.view;
      FillBytes(info, 0, kInfoClearedBytes);
      SendSmiRequest(SMI_SECURE_INFO, g_secure_buffers.info.phys);
      g_available = info[0] != 0 && info[1] != 0;
    }
  }
  return g_available;
}

bool SecureLoadCapsule(const uint8_t* capsule, uint32_t size) {
  if (!SecureServiceAvailable() || capsule == nullptr || size == 0) return false;
  uint8_t* block = g_secure_buffers.load.view;
  for (uint32_t offset = 0; offset < size; offset += kChunkSize) {
    const uint32_t chunk = size - offset >= kChunkSize ? kChunkSize : size - offset;
    StoreLe64(block + 0, uint64_t(g_secure_buffers.data.phys));
    StoreLe32(block + 8, offset);
    StoreLe32(block + 12, chunk);
    block[16] = 1;
    CopyBytes(g_secure_buffers.data.view, capsule + offset, chunk);
    // The digest is taken of the copy the BIOS reads, not of the caller's buffer.
    FeedCheckedCapsule(g_secure_buffers.data.view, chunk);
    SendSmiRequest(SMI_SECURE_LOAD, g_secure_buffers.load.phys);
    if (block[16] != 0) return false;
    if (size - offset <= kChunkSize) break;  // last chunk; also keeps offset from wrapping
  }
  return true;
}

bool SecureVerify(uint32_t flags, uint32_t size) {
  if (!SecureServiceAvailable() || size == 0) return false;
  uint8_t* block = g_secure_buffers.verify.view;
  FillBytes(block, 0, kVerifyBlockUsed);
  block[0] = (flags & FLAG_DIRECT_FLASH) != 0 ? 4 : 2;
  StoreLe32(block + 1, 7);
  StoreLe32(block + 21, size);
  SendSmiRequest(SMI_SECURE_VERIFY, g_secure_buffers.verify.phys);
  return block[29] == 0;
}
