// The flash service requests, the command record and the side-port writes around them.
#include "flash_service.h"

#include "../fwaccess/memory_routines.h"
#include "../fwaccess/le_fields.h"
#include "flash_channel.h"
#include "flup_exports.h"

// One record serves every request and is what the callback receives. A request sets only the
// fields it uses, so the others still hold values from earlier requests.
HWAX_PROGRESS_RECORD g_command_record = {};

namespace {

constexpr uint16_t kPostPort = 0x80;
constexpr uint16_t kCommandEchoPort = 0xE0;
constexpr uint16_t kCmosIndexPort = 0x70;
constexpr uint16_t kCmosDataPort = 0x71;
constexpr uint8_t kCmosFlashIndex = 0x78;
constexpr uint8_t kPostEraseFailed = 0xCC;
constexpr uint8_t kPostWriteFailed = 0xDD;
constexpr uint32_t kRecordStoreMarkValue = 0x80000000;

// FLASH_COMMAND_RECORD fields.
constexpr uint32_t kRecBuffer = 0, kRecOffset = 4, kRecCount = 8, kRecChecksum = 12,
                   kRecCommand = 16;

uint8_t* Record() { return g_command_record.bytes; }

void RecordRange(uint32_t offset, uint32_t size) {
  StoreLe32(Record() + kRecOffset, offset);
  StoreLe32(Record() + kRecCount, size);
}

// The request never moves more than the data buffer holds.
uint32_t Clamp(uint32_t size) { return size < kFlashDataBufferSize ? size : kFlashDataBufferSize; }

// FLASH_PARAM_BLOCK: buffer, mark, offset, count, status (cleared, so that a status byte left
// by an earlier failure is not read as this request's).
void FillParamBlock(uint32_t mark, uint32_t offset, uint32_t size) {
  uint8_t* p = g_flash.param.view;
  StoreLe32(p + flash_param::kBuffer, Phys32(g_flash.data));
  StoreLe32(p + flash_param::kMark, mark);
  StoreLe32(p + flash_param::kOffset, offset);
  StoreLe32(p + flash_param::kCount, size);
  p[flash_param::kStatus] = 0;
}

// Meaningful only after the request has been sent, since FillParamBlock clears the byte
// beforehand.
uint8_t ParamStatus() { return g_flash.param.view[flash_param::kStatus]; }

void SendFlashRequest(uint8_t command) { SendSmiRequest(command, Phys32(g_flash.param)); }

}  // namespace

void WritePostCode(uint8_t code) { SetPortVal(kPostPort, code, 1); }

// The index port selects the CMOS cell that the data port then writes, so the order of the two
// writes matters.
void WriteCmos(uint8_t index, uint8_t value) {
  SetPortVal(kCmosIndexPort, index, 1);
  SetPortVal(kCmosDataPort, value, 1);
}

void NotifyCallback(const UpdateState& state) {
  if (state.callback != 0) SEG32_CALLBACK(state.callback, g_command_record);
}

// The callback hears of this command after the request; read, erase, write and disable notify
// before theirs.
void FlashEnable(const UpdateState& state) {
  if (state.CheckOnly()) return;
  StoreLe32(Record() + kRecBuffer, Phys32(g_flash.data));
  Record()[kRecCommand] = SMI_FLASH_ENABLE;
  SendFlashRequest(SMI_FLASH_ENABLE);
  NotifyCallback(state);
}

// Also runs in check-only mode, as it changes no flash. The result is left in g_flash.data.view,
// and a size above 0x20000 is cut to that, so longer reads need several calls.
void FlashRead(const UpdateState& state, uint32_t offset, uint32_t size) {
  size = Clamp(size);
  RecordRange(offset, size);
  Record()[kRecCommand] = SMI_FLASH_READ;
  NotifyCallback(state);
  // Clearing first keeps an earlier request's data from passing for this one's if the BIOS fills
  // nothing.
  if (size != 0) FillBytes(g_flash.data.view, 0, size);
  FillParamBlock(0, offset, size);
  SetPortVal(kCommandEchoPort, SMI_FLASH_READ, 1);
  SendFlashRequest(SMI_FLASH_READ);
}

// The size is not clamped because no data passes through the buffer. A failure shows only as a
// POST code; the caller gets no result.
void FlashErase(const UpdateState& state, uint32_t offset, uint32_t size) {
  if (state.CheckOnly()) return;
  RecordRange(offset, size);
  Record()[kRecCommand] = SMI_FLASH_ERASE;
  NotifyCallback(state);
  FillParamBlock(0, offset, size);
  SetPortVal(kCommandEchoPort, SMI_FLASH_ERASE, 1);
  SendFlashRequest(SMI_FLASH_ERASE);
  if (ParamStatus() != 0) WritePostCode(kPostEraseFailed);
}

void FlashWrite(const UpdateState& state, uint32_t offset, uint32_t size, const uint8_t* data) {
  if (state.CheckOnly()) {
    ++FLUP_block_count;
    return;
  }
  if (FLUP_block_count != 0) --FLUP_block_count;  // stops at 0 (region_writer.h)
  size = Clamp(size);
  RecordRange(offset, size);
  uint8_t* buffer = g_flash.data.view;
  if (size != 0) CopyBytes(buffer, data, size);
  uint32_t sum = 0;
  for (uint32_t i = 0; i + 4 <= size; i += 4) sum += LoadLe32(buffer + i);
  StoreLe32(Record() + kRecChecksum, ~sum);
  Record()[kRecCommand] = SMI_FLASH_WRITE;
  NotifyCallback(state);
  FillParamBlock(state.record_store_mark ? kRecordStoreMarkValue : 0, offset, size);
  SetPortVal(kCommandEchoPort, SMI_FLASH_WRITE, 1);
  SendFlashRequest(SMI_FLASH_WRITE);
  if (ParamStatus() != 0) WritePostCode(kPostWriteFailed);
}

void FlashDisable(const UpdateState& state) {
  // Written before the mode test, so a check-only run resets this cell too.
  WriteCmos(kCmosFlashIndex, 0);
  if (state.CheckOnly()) return;
  StoreLe32(Record() + kRecBuffer, Phys32(g_flash.data));
  Record()[kRecCommand] = SMI_FLASH_DISABLE;
  NotifyCallback(state);
  SendFlashRequest(SMI_FLASH_DISABLE);
}

// Sends the text with its terminator, eight bytes, in the data buffer under the read command with
// offset and count zero. It takes no state, so neither check-only mode nor the callback applies
// here.
void FlashClearNv() {
  static constexpr char kClearNv[8] = "ClearNV";
  for (uint32_t i = 0; i < sizeof(kClearNv); ++i) g_flash.data.view[i] = uint8_t(kClearNv[i]);
  FillParamBlock(0, 0, 0);
  SendFlashRequest(SMI_FLASH_READ);
}

// Each piece is a separate request with its own callback: 10000 bytes go as 4096, 4096 and 1808.
// Size 0 sends nothing.
void FlashEraseRange(const UpdateState& state, uint32_t offset, uint32_t size) {
  while (size > 0) {
    const uint32_t n = size < 4096 ? size : 4096;
    FlashErase(state, offset, n);
    offset += n;
    size -= n;
  }
}
