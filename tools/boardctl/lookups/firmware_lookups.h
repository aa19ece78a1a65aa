// One fresh load of boardctl_lookups.so: the plug-in's and the update library's own lookup
// code (lookup_exports.cpp), callable from the host. Every load starts with the caches of a
// freshly loaded plug-in; the library goes when the object does. `board diagnose` and the
// firmware-access tests (tests/acpi/fwaccess_probe.h) both load it through this class.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "lookup_exports.h"

namespace boardctl {

class FirmwareLookups {
 public:
  // Throws UsageError naming the file and what to do when it cannot be loaded.
  static std::unique_ptr<FirmwareLookups> Load(const std::filesystem::path& library);
  ~FirmwareLookups();
  FirmwareLookups(const FirmwareLookups&) = delete;
  FirmwareLookups& operator=(const FirmwareLookups&) = delete;

  uint32_t GetAcpiTable(uint32_t signature, void* buffer, uint32_t size) const;
  uint32_t FindAcpiTable(uint32_t signature) const;
  uint32_t GetPmEventPort() const;
  uint32_t GetFacsAddress() const;
  uint32_t FindMailbox() const;
  uint32_t WriteMailbox(const void* record, uint32_t start, uint32_t count) const;
  uint32_t ReadMailbox(void* record, uint32_t start, uint32_t count) const;
  void TriggerMailboxSmi() const;
  // `reached` (may be null) receives whether the request reached the firmware.
  uint32_t MailboxGetVariable(const char16_t* name, const void* guid, uint32_t offset, uint32_t size,
                              bool* reached = nullptr) const;
  // 1 when the request reached the firmware.
  uint32_t MailboxSetVariable(const char16_t* name, const void* guid, uint32_t offset, uint32_t size,
                              uint32_t value) const;
  uint32_t AcquireGlobalLock(uint32_t attempts) const;
  void ReleaseGlobalLock() const;
  LookupCacheView Cache() const;
  // The update library's lookup of a record the DSDT names (kLookupFlhb, kLookupAnvm): the
  // record's address, 0 when not found.
  uint32_t DsdtRecord(uint32_t which, uint32_t record_size) const;

 private:
  FirmwareLookups() = default;
  void* symbol(const char* name) const;
  void* handle_ = nullptr;
};

// The library beside the running boardctl binary.
std::filesystem::path DefaultLookupsPath();

}  // namespace boardctl
