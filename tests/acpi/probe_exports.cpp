// fwaccess_probe.so: the firmware access layer exactly as the plug-in carries it (the same
// freestanding objects), with C exports for the tests. A test loads a fresh copy per case
// (FwaccessProbe), so the layer's caches start at 0 every time.
#include "fwaccess/acpi_locator.h"
#include "fwaccess/bios_mailbox.h"
#include "fwaccess/firmware_cache.h"
#include "fwaccess/global_lock.h"
#include "fwaccess/memory_routines.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT uint32_t ProbeGetAcpiTable(uint32_t signature, void* buffer, uint32_t size) {
  return GetAcpiTable(signature, buffer, size);
}
PROBE_EXPORT uint32_t ProbeFindAcpiTable(uint32_t signature) { return FindAcpiTable(signature); }
PROBE_EXPORT uint32_t ProbeGetPmEventPort() { return GetPmEventPort(); }
PROBE_EXPORT uint32_t ProbeGetFacsAddress() { return GetFacsAddress(); }

PROBE_EXPORT uint32_t ProbeFindMailbox() { return FindMailbox(); }
PROBE_EXPORT uint32_t ProbeWriteMailbox(const void* record, uint32_t start, uint32_t count) {
  return WriteMailbox(record, start, count);
}
PROBE_EXPORT uint32_t ProbeReadMailbox(void* record, uint32_t start, uint32_t count) {
  return ReadMailbox(record, start, count);
}
PROBE_EXPORT void ProbeTriggerMailboxSmi() { TriggerMailboxSmi(); }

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
PROBE_EXPORT uint32_t ProbeMailboxGetVariable(const char16_t* name, const void* guid, uint32_t offset,
                                              uint32_t size) {
  return MailboxGetVariable(Field(name, guid, offset, size, 0));
}
PROBE_EXPORT void ProbeMailboxSetVariable(const char16_t* name, const void* guid, uint32_t offset,
                                          uint32_t size, uint32_t value) {
  MailboxSetVariable(Field(name, guid, offset, size, value));
}

PROBE_EXPORT uint32_t ProbeAcquireGlobalLock(uint32_t attempts) { return AcquireGlobalLock(attempts); }
PROBE_EXPORT void ProbeReleaseGlobalLock() { ReleaseGlobalLock(); }

// The cached firmware facts: RSDT address, PM1a event port, FACS address, SMI command port.
PROBE_EXPORT void ProbeCache(uint32_t* out) {
  out[0] = g_firmware_cache.rsdt_address;
  out[1] = g_firmware_cache.pm1a_event_port;
  out[2] = g_firmware_cache.facs_address;
  out[3] = g_firmware_cache.smi_command_port;
}
