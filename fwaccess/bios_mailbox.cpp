// The BIOS variable mailbox and its two variable commands.
//
// The mailbox is found once through the table walk (not the operating system's service):
// FADT offset 48 gives the SMI command port and offset 40 the DSDT, whose AML names the
// buffer as RAMB: the four name characters, a DWord prefix byte, the 32-bit address. The
// prefix byte is not tested. The DSDT's Length is the firmware's word: one too small for the
// header, or a RAMB whose value would lie past the table's end, counts as no mailbox.
#include "bios_mailbox.h"

#include "acpi_layout.h"
#include "acpi_locator.h"
#include "firmware_cache.h"
#include "hw_access.h"
#include "le_fields.h"
#include "memory_routines.h"

namespace {

constexpr uint32_t kFadtMapSize = 127;
constexpr uint32_t kDsdtHeaderMapSize = 44;
// "RAMB", the prefix byte, the 32-bit value.
constexpr uint32_t kRambRecordSize = kAmlNamedDwordValue + 4;
// Bytes 16 to 271 (GUID and name) are cleared before every request.
constexpr uint32_t kRequestTailOffset = 16;

uint32_t g_mailbox_address;
MAILBOX_REQUEST g_request;

// The DSDT address from the FADT (caching the SMI command port on the way), or 0.
uint32_t DsdtFromFadt() {
  const uint32_t fadt_address = FindAcpiTable(AcpiSignature("FACP"));
  if (fadt_address == 0) return 0;
  HWAX_HANDLE handle = nullptr;
  const uint8_t* fadt = static_cast<const uint8_t*>(MapPhysical(fadt_address, kFadtMapSize, &handle));
  if (fadt == nullptr) return 0;
  // Fields past the FADT's own Length belong to whatever follows it.
  const bool has_fields = LoadLe32(fadt + kAcpiLengthField) >= kFadtSmiCommand + 4;
  uint32_t dsdt = 0;
  if (has_fields) {
    g_firmware_cache.smi_command_port = LoadLe32(fadt + kFadtSmiCommand);
    dsdt = LoadLe32(fadt + kFadtDsdt);
  }
  UnmapPhysical(handle, const_cast<uint8_t*>(fadt));
  return dsdt;
}

// The DSDT's Length, or 0 when its header cannot be mapped or the Length cannot be right.
uint32_t DsdtLength(uint32_t dsdt_address) {
  HWAX_HANDLE handle = nullptr;
  const uint8_t* header =
      static_cast<const uint8_t*>(MapPhysical(dsdt_address, kDsdtHeaderMapSize, &handle));
  if (header == nullptr) return 0;
  const uint32_t length = LoadLe32(header + kAcpiLengthField);
  UnmapPhysical(handle, const_cast<uint8_t*>(header));
  return length < kAcpiHeaderSize ? 0 : length;
}

// The value of the DSDT's first RAMB, or 0.
uint32_t RambValue(uint32_t dsdt_address, uint32_t length) {
  HWAX_HANDLE handle = nullptr;
  const uint8_t* dsdt = static_cast<const uint8_t*>(MapPhysical(dsdt_address, length, &handle));
  if (dsdt == nullptr) return 0;
  // Search only where the match still has its value inside the table.
  const uint32_t searched = length - kRambRecordSize + 4;
  const int32_t at = FindWideInBytes(dsdt, searched, u"RAMB");
  const uint32_t address = at < 0 ? 0 : LoadLe32(dsdt + at + kAmlNamedDwordValue);
  UnmapPhysical(handle, const_cast<uint8_t*>(dsdt));
  return address;
}

// Fills the request. False (nothing filled) when the name does not fit the name area.
bool FillRequest(const VARIABLE_FIELD& field, uint32_t command, uint32_t value) {
  const uint32_t name_length = WideLength(field.name);
  if (name_length > kMailboxMaxNameLength) return false;
  g_request.field_offset = field.offset;
  g_request.field_size = field.size;
  g_request.value = value;
  g_request.command = command;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&g_request);
  FillBytes(bytes + kRequestTailOffset, 0, sizeof(MAILBOX_REQUEST) - kRequestTailOffset);
  CopyBytes(&g_request.vendor_guid, &field.guid, sizeof(VENDOR_GUID));
  CopyBytes(g_request.variable_name, field.name, 2 * name_length);
  return true;
}

// Copies the request into the mailbox and raises the SMI; the firmware has carried it out
// when the port write returns. Without a mailbox no SMI is raised. 1 when both happened.
uint32_t SendRequest() {
  if (WriteMailbox(&g_request, 0, sizeof(MAILBOX_REQUEST)) == 0) return 0;
  return TriggerMailboxSmi();
}

// Maps the mailbox's 64 KiB window for bytes [start, start + count), or null when the range
// does not fit the window, there is no mailbox or the mapping fails.
uint8_t* MapMailbox(uint32_t start, uint32_t count, HWAX_HANDLE* handle) {
  if (start > kMailboxWindow || count > kMailboxWindow - start) return nullptr;
  const uint32_t address = FindMailbox();
  if (address == kMailboxNotFound) return nullptr;
  return static_cast<uint8_t*>(MapPhysical(address, kMailboxWindow, handle));
}

}  // namespace

uint32_t FindMailbox() {
  if (g_mailbox_address != 0 && g_firmware_cache.smi_command_port != 0) return g_mailbox_address;
  const uint32_t dsdt_address = DsdtFromFadt();
  if (dsdt_address == 0) return kMailboxNotFound;
  const uint32_t length = DsdtLength(dsdt_address);
  if (length == 0) return kMailboxNotFound;
  g_mailbox_address = RambValue(dsdt_address, length);
  return g_mailbox_address == 0 ? kMailboxNotFound : g_mailbox_address;
}

uint32_t WriteMailbox(const void* record, uint32_t start, uint32_t count) {
  HWAX_HANDLE handle = nullptr;
  uint8_t* mailbox = MapMailbox(start, count, &handle);
  if (mailbox == nullptr) return 0;
  const uint8_t* from = static_cast<const uint8_t*>(record);
  for (uint32_t i = start; i < start + count; ++i) mailbox[i] = from[i];
  UnmapPhysical(handle, mailbox);
  return 1;
}

uint32_t ReadMailbox(void* record, uint32_t start, uint32_t count) {
  HWAX_HANDLE handle = nullptr;
  uint8_t* mailbox = MapMailbox(start, count, &handle);
  if (mailbox == nullptr) return 0;
  uint8_t* to = static_cast<uint8_t*>(record);
  for (uint32_t i = start; i < start + count; ++i) to[i] = mailbox[i];
  UnmapPhysical(handle, mailbox);
  return 1;
}

uint32_t TriggerMailboxSmi() {
  if (g_firmware_cache.smi_command_port == 0) return 0;
  return WritePortByte(uint16_t(g_firmware_cache.smi_command_port), kMailboxSmiValue);
}

uint32_t MailboxGetVariable(VARIABLE_FIELD field, bool* reached) {
  // Only a request the firmware carried out is read back.
  const bool answered = FillRequest(field, MAILBOX_CMD_GET_VARIABLE, 0) && SendRequest() != 0 &&
                        ReadMailbox(&g_request, 0, sizeof(MAILBOX_REQUEST)) != 0;
  if (reached != nullptr) *reached = answered;
  return answered ? g_request.value : 0;
}

uint32_t MailboxSetVariable(VARIABLE_FIELD field) {
  if (!FillRequest(field, MAILBOX_CMD_SET_VARIABLE, field.value)) return 0;
  return SendRequest();
}
