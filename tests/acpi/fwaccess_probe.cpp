// FwaccessProbe (fwaccess_probe.h): a fresh load of the firmware access layer's shim per
// test, and its calls.
#include "fwaccess_probe.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "board_setup.h"
#include "tools/boardctl/lookups/lookup_exports.h"

namespace fwtest {

namespace {
constexpr const char* kProbePath = BOARDKIT_FWACCESS_PROBE_PATH;
}

FwaccessProbe::FwaccessProbe(const nlohmann::json& profile_patch)
    : board_(&testsupport::OpenFreshBoard(profile_patch)) {
  if (dlopen(kProbePath, RTLD_NOW | RTLD_NOLOAD) != nullptr)
    throw std::logic_error("boardctl_lookups.so is already loaded; only one probe at a time");
  handle_ = dlopen(kProbePath, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
}

FwaccessProbe::~FwaccessProbe() {
  dlclose(handle_);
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

void* FwaccessProbe::symbol(const char* name) const {
  void* p = dlsym(handle_, name);
  if (p == nullptr) throw std::runtime_error(std::string("boardctl_lookups.so has no ") + name);
  return p;
}

template <class F>
F* As(void* p) {
  return reinterpret_cast<F*>(p);
}

uint32_t FwaccessProbe::GetAcpiTable(uint32_t signature, void* buffer, uint32_t size) const {
  return As<uint32_t(uint32_t, void*, uint32_t)>(symbol("LookupGetAcpiTable"))(signature, buffer, size);
}
uint32_t FwaccessProbe::FindAcpiTable(uint32_t signature) const {
  return As<uint32_t(uint32_t)>(symbol("LookupFindAcpiTable"))(signature);
}
uint32_t FwaccessProbe::GetPmEventPort() const { return As<uint32_t()>(symbol("LookupGetPmEventPort"))(); }
uint32_t FwaccessProbe::GetFacsAddress() const { return As<uint32_t()>(symbol("LookupGetFacsAddress"))(); }
uint32_t FwaccessProbe::FindMailbox() const { return As<uint32_t()>(symbol("LookupFindMailbox"))(); }
uint32_t FwaccessProbe::WriteMailbox(const void* record, uint32_t start, uint32_t count) const {
  return As<uint32_t(const void*, uint32_t, uint32_t)>(symbol("LookupWriteMailbox"))(record, start, count);
}
uint32_t FwaccessProbe::ReadMailbox(void* record, uint32_t start, uint32_t count) const {
  return As<uint32_t(void*, uint32_t, uint32_t)>(symbol("LookupReadMailbox"))(record, start, count);
}
void FwaccessProbe::TriggerMailboxSmi() const { As<void()>(symbol("LookupTriggerMailboxSmi"))(); }
uint32_t FwaccessProbe::MailboxGetVariable(const std::u16string& name, const vboard::Guid& guid, uint32_t offset,
                                           uint32_t size, bool* reached) const {
  uint32_t answered = 0;
  const uint32_t value =
      As<uint32_t(const char16_t*, const void*, uint32_t, uint32_t, uint32_t*)>(symbol("LookupMailboxGetVariable"))(
          name.c_str(), guid.data(), offset, size, &answered);
  if (reached != nullptr) *reached = answered != 0;
  return value;
}
uint32_t FwaccessProbe::MailboxSetVariable(const std::u16string& name, const vboard::Guid& guid, uint32_t offset,
                                           uint32_t size, uint32_t value) const {
  return As<uint32_t(const char16_t*, const void*, uint32_t, uint32_t, uint32_t)>(
      symbol("LookupMailboxSetVariable"))(name.c_str(), guid.data(), offset, size, value);
}
uint32_t FwaccessProbe::AcquireGlobalLock(uint32_t attempts) const {
  return As<uint32_t(uint32_t)>(symbol("LookupAcquireGlobalLock"))(attempts);
}
void FwaccessProbe::ReleaseGlobalLock() const { As<void()>(symbol("LookupReleaseGlobalLock"))(); }

FirmwareCacheView FwaccessProbe::cache() const {
  LookupCacheView view;
  As<void(LookupCacheView*)>(symbol("LookupCache"))(&view);
  return {view.rsdt_address, view.pm1a_event_port, view.facs_address, view.smi_command_port};
}

size_t FwaccessProbe::open_mappings() const { return board_->memory().open_mappings().size(); }
uint32_t FwaccessProbe::unmap_errors() const { return board_->memory().unmap_errors(); }

}  // namespace fwtest
