// The BIOS variable mailbox: one field (1, 2 or 4 bytes at an offset) of a UEFI variable,
// read or written through a buffer in physical memory that the firmware serves on SMI 0x90.
//
// The DSDT publishes the buffer's physical address as the named 32-bit integer RAMB. A
// request is the 272-byte MAILBOX_REQUEST, copied to the start of the buffer; writing 0x90
// to the FADT's SMI command port makes the firmware carry it out before the port write
// returns, and a GET finds the field's value in the request's value field afterwards.
// Both commands tell whether their request reached the firmware. A GET that did not is not
// read back: the mailbox then holds the previous exchange, another variable's answer.
// A name longer than the request holds is not sent at all (a cut name could address
// another variable). Neither command takes the ACPI global lock.
#pragma once

#include <cstdint>

// A vendor GUID in its in-memory layout (first three groups little-endian).
struct VENDOR_GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(VENDOR_GUID) == 16, "a GUID is 16 bytes");

constexpr uint32_t MAILBOX_CMD_GET_VARIABLE = 0x80000006;
constexpr uint32_t MAILBOX_CMD_SET_VARIABLE = 0x80000007;

// Longest variable name a request carries: 119 UTF-16 units, so that a zero unit always
// follows in the 240-byte name area.
constexpr uint32_t kMailboxNameUnits = 120;
constexpr uint32_t kMailboxMaxNameLength = kMailboxNameUnits - 1;

struct MAILBOX_REQUEST {
  uint32_t field_offset;  // byte offset of the field in the variable's data
  uint32_t field_size;    // 1, 2 or 4
  uint32_t value;         // GET: 0 when sent, the field when read back; SET: the value
  uint32_t command;       // MAILBOX_CMD_GET_VARIABLE or MAILBOX_CMD_SET_VARIABLE
  VENDOR_GUID vendor_guid;
  char16_t variable_name[kMailboxNameUnits];  // UTF-16LE without terminator, rest zero
};
static_assert(sizeof(MAILBOX_REQUEST) == 272, "the mailbox request is 272 bytes");

// What callers pass to the two commands (by value). `value` is used by SET only.
struct VARIABLE_FIELD {
  const char16_t* name;  // NUL-terminated UTF-16
  VENDOR_GUID guid;
  uint32_t offset;
  uint32_t size;
  uint32_t value;
};

constexpr uint32_t kMailboxNotFound = 0xFFFFFFFF;  // FindMailbox's -1
constexpr uint32_t kMailboxWindow = 0x10000;       // bytes mapped at the mailbox address
constexpr uint8_t kMailboxSmiValue = 0x90;

// The field's value as the firmware answered it (the caller masks it to the field size);
// 0 when the request never reached the firmware (no mailbox, a failed mapping, no SMI
// command port, a refused port write, a name too long) or the firmware did not answer.
// `reached`, when given, is set to whether the request was sent, its SMI raised and the
// answer read back.
uint32_t MailboxGetVariable(VARIABLE_FIELD field, bool* reached = nullptr);
// Stores field.value (the firmware takes field.size bytes of it). 1 when the request was
// copied into the mailbox and its SMI raised; 0 when it never reached the firmware (no
// mailbox, a failed mapping, no SMI command port, a refused port write, a name too long).
uint32_t MailboxSetVariable(VARIABLE_FIELD field);

// The mailbox's physical address through the DSDT name RAMB, or kMailboxNotFound. Caches it
// and the SMI command port; the lookup is repeated until both are known.
uint32_t FindMailbox();
// Copy bytes [start, start + count) of the record to (Write) or from (Read) the same
// offsets of the mailbox. 1 when copied, 0 when the mailbox is not available or the range
// does not fit its 64 KiB window.
uint32_t WriteMailbox(const void* record, uint32_t start, uint32_t count);
uint32_t ReadMailbox(void* record, uint32_t start, uint32_t count);
// Writes 0x90 to the cached SMI command port; nothing while no port is known. 1 when the
// SMI was raised.
uint32_t TriggerMailboxSmi();
