// Variable service channel and its get and set requests.
#include "variable_service.h"

#include "../fwaccess/memory_routines.h"
#include "../fwaccess/le_fields.h"
#include "dsdt_record.h"
#include "flash_channel.h"
#include "phys_buffer.h"

namespace {

constexpr uint8_t SMI_VARIABLE = 0xEF;
constexpr uint32_t VAR_GET = 1;
constexpr uint32_t VAR_SET = 3;

constexpr uint32_t kVariableMailboxSize = 24;
constexpr uint32_t kRegisterImageSize = 128;
// Only the first 48 of the 128 bytes are cleared before a request; they cover the words at 0, 4
// and 24 that Request uses.
constexpr uint32_t kRegisterImageCleared = 48;
constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kNameBufferSize = 512;
constexpr uint32_t kDataBufferSize = 0x20000;
// Smaller than the data buffer: a set takes at most 0x1A000 bytes, while a get may fill all
// 0x20000.
constexpr uint32_t kSetDataLimit = 0x1A000;

// `open` is true only while all four buffers are held; the get and set requests refuse to run
// without it.
struct VariableChannel {
  DsdtRecord mailbox;
  PhysBuffer registers;
  PhysBuffer header;
  PhysBuffer name;
  PhysBuffer data;
  bool open;
};

VariableChannel g_variables = {};

// `field` is the byte offset in the mailbox record of the buffer's 32-bit physical address; it is
// unused when there is no record and the buffer is allocated.
bool GetBuffer(PhysBuffer& buffer, uint32_t field, uint32_t size) {
  const uint8_t* record = g_variables.mailbox.record.view;
  if (record != nullptr) return MapPhysBuffer(buffer, LoadLe32(record + field), size);
  // The addresses travel in 32-bit fields.
  return AllocatePhysBuffer(buffer, size, true);
}

// Also runs when OpenVariableChannel fails part-way, so some buffers may not have been obtained.
void ReleaseAll() {
  ReleasePhysBuffer(g_variables.registers);
  ReleasePhysBuffer(g_variables.header);
  ReleasePhysBuffer(g_variables.name);
  ReleasePhysBuffer(g_variables.data);
  ReleaseDsdtRecord(g_variables.mailbox);
  g_variables.open = false;
}

// Copies the name with its terminator; false when it does not fit the name buffer.
bool PutName(const char16_t* name) {
  // The terminator counts: "FTMActiveFlag" has 13 characters, so 14 units and 28 bytes; the
  // longest name that fits has 255 characters.
  const uint32_t units = WideLength(name) + 1;
  if (units * 2 > kNameBufferSize) return false;
  uint8_t* out = g_variables.name.view;
  for (uint32_t i = 0; i < units; ++i) {
    out[2 * i] = uint8_t(name[i]);
    out[2 * i + 1] = uint8_t(name[i] >> 8);
  }
  return true;
}

// Offsets 20 and 24 work both ways: SmiGetVariable reads the attributes and size back from them
// after the request.
void PutHeader(const uint8_t* guid, uint32_t attributes, uint32_t size) {
  uint8_t* h = g_variables.header.view;
  for (uint32_t i = 0; i < 16; ++i) h[i] = guid[i];
  StoreLe32(h + 16, Phys32(g_variables.name));
  StoreLe32(h + 20, attributes);
  StoreLe32(h + 24, size);
  StoreLe32(h + 28, Phys32(g_variables.data));
}

uint64_t ErrorStatus(uint8_t code) {
  switch (code) {
    case 0x82: return EFI_INVALID_PARAMETER;
    case 0x85: return EFI_BUFFER_TOO_SMALL;
    case 0x86: return EFI_UNSUPPORTED;
    case 0x87: return EFI_DEVICE_ERROR;
    case 0x8E: return EFI_NOT_FOUND;
    default: return EFI_ABORTED;
  }
}

// Word 0 carries the sub-command above the SMI number, so a get sends 0x1EF and a set 0x3EF.
// Afterwards bit 0 of the word at 24 marks an error, whose code is in bits 8 to 15 of word 0: 0x8E
// there gives EFI_NOT_FOUND.
uint64_t Request(uint32_t sub_command) {
  uint8_t* r = g_variables.registers.view;
  FillBytes(r, 0, kRegisterImageCleared);
  StoreLe32(r + 0, sub_command * 256 + SMI_VARIABLE);
  StoreLe32(r + 4, Phys32(g_variables.header));
  SetPortValReg(kSmiCommandPort, SMI_VARIABLE, 1, 0, 0, 0, 0, Phys32(g_variables.registers), 0, 0);
  const uint32_t word0 = LoadLe32(r + 0);
  // An unchanged low byte means nobody answered. This must be tested before the error bit, which
  // was cleared above and would read as success.
  if ((word0 & 0xFF) == SMI_VARIABLE) return kVariableNoHandler;
  if ((LoadLe32(r + 24) & 1) == 0) return EFI_SUCCESS;
  return ErrorStatus(uint8_t(word0 >> 8));
}

}  // namespace

bool OpenVariableChannel() {
  if (g_variables.open) return true;
  // The result is not checked here: GetBuffer looks at the record's view and allocates when it is
  // null.
  FindDsdtRecord("ANVM", kVariableMailboxSize, g_variables.mailbox);
  if (!GetBuffer(g_variables.registers, 8, kRegisterImageSize) ||
      !GetBuffer(g_variables.header, 12, kHeaderSize) ||
      !GetBuffer(g_variables.name, 16, kNameBufferSize) ||
      !GetBuffer(g_variables.data, 20, kDataBufferSize)) {
    ReleaseAll();
    return false;
  }
  g_variables.open = true;
  return true;
}

void CloseVariableChannel() {
  if (g_variables.open) ReleaseAll();
}

uint64_t SmiGetVariable(const char16_t* name, const uint8_t* guid, uint32_t* attributes,
                        uint64_t* size, uint8_t* data) {
  if (name == nullptr || guid == nullptr || size == nullptr || !g_variables.open)
    return EFI_INVALID_PARAMETER;
  if (!PutName(name)) return EFI_INVALID_PARAMETER;
  // The data buffer holds 0x20000 bytes; a larger capacity is served as that much.
  uint32_t capacity = kDataBufferSize;
  // With null `data` the incoming `*size` is ignored and the full capacity is offered.
  if (data != nullptr && *size < kDataBufferSize) capacity = uint32_t(*size);
  PutHeader(guid, 0, capacity);
  if (capacity != 0) FillBytes(g_variables.data.view, 0, capacity);
  const uint64_t status = Request(VAR_GET);
  // Leaves `*size` untouched, since the header still holds the request's own values.
  if (status == kVariableNoHandler) return status;
  const uint32_t returned = LoadLe32(g_variables.header.view + 24);
  if (status == EFI_SUCCESS) {
    if (data != nullptr) {
      // `*size` receives the reported size even when fewer bytes are copied, and on error statuses
      // too.
      uint32_t n = returned < capacity ? returned : capacity;
      if (n != 0) CopyBytes(data, g_variables.data.view, n);
    }
    if (attributes != nullptr) *attributes = LoadLe32(g_variables.header.view + 20);
  }
  *size = returned;
  return status;
}

uint64_t SmiSetVariable(const char16_t* name, const uint8_t* guid, uint32_t attributes,
                        uint64_t size, const uint8_t* data) {
  // Null `data` is refused even when `size` is 0.
  if (name == nullptr || guid == nullptr || data == nullptr || !g_variables.open)
    return EFI_INVALID_PARAMETER;
  // More than the BIOS takes from the data buffer would store bytes the caller never gave.
  if (size > kSetDataLimit || !PutName(name)) return EFI_INVALID_PARAMETER;
  PutHeader(guid, attributes, uint32_t(size));
  if (size != 0) CopyBytes(g_variables.data.view, data, uint32_t(size));
  return Request(VAR_SET);
}
