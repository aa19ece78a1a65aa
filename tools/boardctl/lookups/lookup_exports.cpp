// boardctl_lookups.so: the firmware lookups exactly as the deliverables make them (the
// plug-in's table locator, mailbox, mailbox variable access and global lock; the update
// library's DSDT record lookup), built from the same freestanding sources, with C exports.
// `board diagnose` and the firmware-access tests (tests/acpi/fwaccess_probe.h) load it fresh
// each time, so every cache starts at 0 as in a freshly loaded plug-in.
#include "fwaccess/acpi_locator.h"
#include "fwaccess/bios_mailbox.h"
#include "fwaccess/firmware_cache.h"
#include "fwaccess/global_lock.h"
#include "fwaccess/memory_routines.h"
#include "updater/dsdt_record.h"

#include "lookup_exports.h"

#define LOOKUP_EXPORT extern "C" __attribute__((visibility("default")))

LOOKUP_EXPORT uint32_t LookupGetAcpiTable(uint32_t signature, void* buffer, uint32_t size) {
  return GetAcpiTable(signature, buffer, size);
}
LOOKUP_EXPORT uint32_t LookupFindAcpiTable(uint32_t signature) { return FindAcpiTable(signature); }
LOOKUP_EXPORT uint32_t LookupGetPmEventPort() { return GetPmEventPort(); }
LOOKUP_EXPORT uint32_t LookupGetFacsAddress() { return GetFacsAddress(); }
LOOKUP_EXPORT uint32_t LookupFindMailbox() { return FindMailbox(); }
LOOKUP_EXPORT uint32_t LookupWriteMailbox(const void* record, uint32_t start, uint32_t count) {
  return WriteMailbox(record, start, count);
}
LOOKUP_EXPORT uint32_t LookupReadMailbox(void* record, uint32_t start, uint32_t count) {
  return ReadMailbox(record, start, count);
}
LOOKUP_EXPORT void LookupTriggerMailboxSmi() { TriggerMailboxSmi(); }
static VARIABLE_FIELD Field(const char16_t* name, const void* guid, uint32_t offset, uint32_t size,
                            uint32_t value) {
  VARIABLE_FIELD field;
  field.name = name;
  CopyBytes(&field.guid, guid, sizeof field.guid);
  field.offset = offset;
  field.size = size;
  field.value = value;
  return field;
}
// `reached` (may be null) receives 1 when the request reached the firmware, else 0.
LOOKUP_EXPORT uint32_t LookupMailboxGetVariable(const char16_t* name, const void* guid, uint32_t offset,
                                                uint32_t size, uint32_t* reached) {
  bool answered = false;
  const uint32_t value = MailboxGetVariable(Field(name, guid, offset, size, 0), &answered);
  if (reached != nullptr) *reached = answered ? 1 : 0;
  return value;
}
LOOKUP_EXPORT uint32_t LookupMailboxSetVariable(const char16_t* name, const void* guid, uint32_t offset,
                                                uint32_t size, uint32_t value) {
  return MailboxSetVariable(Field(name, guid, offset, size, value));
}

LOOKUP_EXPORT uint32_t LookupAcquireGlobalLock(uint32_t attempts) { return AcquireGlobalLock(attempts); }
LOOKUP_EXPORT void LookupReleaseGlobalLock() { ReleaseGlobalLock(); }

LOOKUP_EXPORT void LookupCache(LookupCacheView* out) {
  out->rsdt_address = g_firmware_cache.rsdt_address;
  out->pm1a_event_port = g_firmware_cache.pm1a_event_port;
  out->facs_address = g_firmware_cache.facs_address;
  out->smi_command_port = g_firmware_cache.smi_command_port;
}

LOOKUP_EXPORT uint32_t LookupDsdtRecord(uint32_t which, uint32_t record_size) {
  DsdtRecord lookup;
  const bool found = which == kLookupFlhb ? FindDsdtRecord("FLHB", record_size, lookup)
                                          : FindDsdtRecord("ANVM", record_size, lookup);
  const uint32_t address = found ? Phys32(lookup.record) : 0;
  ReleaseDsdtRecord(lookup);
  return address;
}
