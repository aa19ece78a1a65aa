// FwaccessProbe (fwaccess_probe.h): a fresh load of the firmware access layer's shim per
// test, and its calls.
#include "fwaccess_probe.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "board_setup.h"

namespace fwtest {

namespace {
constexpr const char* kProbePath = BOARDKIT_FWACCESS_PROBE_PATH;
}

FwaccessProbe::FwaccessProbe(const nlohmann::json& profile_patch)
    : board_(&testsupport::OpenFreshBoard(profile_patch)) {
  if (void* loaded = dlopen(kProbePath, RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(loaded);
    throw std::logic_error("boardctl_lookups.so is already loaded; only one probe at a time");
  }
  lookups_ = boardctl::FirmwareLookups::Load(kProbePath);
}

FwaccessProbe::~FwaccessProbe() {
  lookups_.reset();
  if (void* still = dlopen(kProbePath, RTLD_NOW | RTLD_NOLOAD)) {
    ADD_FAILURE() << "boardctl_lookups.so stayed loaded; the next probe would not start with empty caches";
    dlclose(still);
    dlclose(still);
  }
}

vboard::AcpiTablesApi& FwaccessProbe::acpi() {
  vboard::AcpiTablesApi* acpi = board_->find<vboard::AcpiTablesApi>();
  if (acpi == nullptr) throw std::runtime_error("the board has no ACPI tables");
  return *acpi;
}

vboard::VariableStoreApi& FwaccessProbe::store() {
  vboard::VariableStoreApi* store = board_->find<vboard::VariableStoreApi>();
  if (store == nullptr) throw std::runtime_error("the board has no variable store");
  return *store;
}

uint32_t FwaccessProbe::GetAcpiTable(uint32_t signature, void* buffer, uint32_t size) const {
  return lookups_->GetAcpiTable(signature, buffer, size);
}
uint32_t FwaccessProbe::FindAcpiTable(uint32_t signature) const { return lookups_->FindAcpiTable(signature); }
uint32_t FwaccessProbe::GetPmEventPort() const { return lookups_->GetPmEventPort(); }
uint32_t FwaccessProbe::GetFacsAddress() const { return lookups_->GetFacsAddress(); }
uint32_t FwaccessProbe::FindMailbox() const { return lookups_->FindMailbox(); }
uint32_t FwaccessProbe::WriteMailbox(const void* record, uint32_t start, uint32_t count) const {
  return lookups_->WriteMailbox(record, start, count);
}
uint32_t FwaccessProbe::ReadMailbox(void* record, uint32_t start, uint32_t count) const {
  return lookups_->ReadMailbox(record, start, count);
}
void FwaccessProbe::TriggerMailboxSmi() const { lookups_->TriggerMailboxSmi(); }
uint32_t FwaccessProbe::MailboxGetVariable(const std::u16string& name, const vboard::Guid& guid, uint32_t offset,
                                           uint32_t size, bool* reached) const {
  return lookups_->MailboxGetVariable(name.c_str(), guid.data(), offset, size, reached);
}
uint32_t FwaccessProbe::MailboxSetVariable(const std::u16string& name, const vboard::Guid& guid, uint32_t offset,
                                           uint32_t size, uint32_t value) const {
  return lookups_->MailboxSetVariable(name.c_str(), guid.data(), offset, size, value);
}
uint32_t FwaccessProbe::AcquireGlobalLock(uint32_t attempts) const { return lookups_->AcquireGlobalLock(attempts); }
void FwaccessProbe::ReleaseGlobalLock() const { lookups_->ReleaseGlobalLock(); }

FirmwareCacheView FwaccessProbe::cache() const {
  const LookupCacheView view = lookups_->Cache();
  return {view.rsdt_address, view.pm1a_event_port, view.facs_address, view.smi_command_port};
}

size_t FwaccessProbe::open_mappings() const { return board_->memory().open_mappings().size(); }
uint32_t FwaccessProbe::unmap_errors() const { return board_->memory().unmap_errors(); }

}  // namespace fwtest
