/*
 * Gives a test its own board together with a newly loaded copy of the firmware access library,
 * whose caches therefore start empty. The constructor opens the board before it loads the library,
 * and the destructor unloads the library and reports a copy that stayed behind. Calls into the
 * layer look up a C export by name, cast it to its signature and pass the arguments on, while
 * tables, variables and mapping counts are read from the board itself. Only one probe may exist at
 * a time, because a second load of the same path would share the first one's caches.
 */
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
  // RTLD_NOLOAD loads nothing and only yields a handle if the library is already in the process.
  // Without this check a second dlopen would return the same copy with its caches already filled.
  if (dlopen(kProbePath, RTLD_NOW | RTLD_NOLOAD) != nullptr)
    throw std::logic_error("fwaccess_probe.so is already loaded; only one probe at a time");
  // RTLD_NOW resolves the symbols here, so a missing one fails the load and not a later call.
  // RTLD_LOCAL keeps the exports out of the lookup scope of other libraries.
  handle_ = dlopen(kProbePath, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
}

FwaccessProbe::~FwaccessProbe() {
  dlclose(handle_);
  // dlclose only drops a reference, so a second look is needed to learn whether the library really
  // left. The result is reported as a test failure, since a destructor must not throw.
  if (void* still = dlopen(kProbePath, RTLD_NOW | RTLD_NOLOAD)) {
    ADD_FAILURE() << "fwaccess_probe.so stayed loaded; the next probe would not start with empty caches";
    dlclose(still);
    // The first close gives back the reference this check took; the second drops one that had kept
    // the library loaded.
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
  if (p == nullptr) throw std::runtime_error(std::string("fwaccess_probe.so has no ") + name);
  return p;
}

// F is a plain function type. Nothing checks it against the export, so each signature written
// below must match the one in probe_exports.cpp.
template <class F>
F* As(void* p) {
  return reinterpret_cast<F*>(p);
}

uint32_t FwaccessProbe::GetAcpiTable(uint32_t signature, void* buffer, uint32_t size) const {
  return As<uint32_t(uint32_t, void*, uint32_t)>(symbol("ProbeGetAcpiTable"))(signature, buffer, size);
}
uint32_t FwaccessProbe::FindAcpiTable(uint32_t signature) const {
  return As<uint32_t(uint32_t)>(symbol("ProbeFindAcpiTable"))(signature);
}
uint32_t FwaccessProbe::GetPmEventPort() const { return As<uint32_t()>(symbol("ProbeGetPmEventPort"))(); }
uint32_t FwaccessProbe::GetFacsAddress() const { return As<uint32_t()>(symbol("ProbeGetFacsAddress"))(); }
uint32_t FwaccessProbe::FindMailbox() const { return As<uint32_t()>(symbol("ProbeFindMailbox"))(); }
uint32_t FwaccessProbe::WriteMailbox(const void* record, uint32_t start, uint32_t count) const {
  return As<uint32_t(const void*, uint32_t, uint32_t)>(symbol("ProbeWriteMailbox"))(record, start, count);
}
uint32_t FwaccessProbe::ReadMailbox(void* record, uint32_t start, uint32_t count) const {
  return As<uint32_t(void*, uint32_t, uint32_t)>(symbol("ProbeReadMailbox"))(record, start, count);
}
void FwaccessProbe::TriggerMailboxSmi() const { As<void()>(symbol("ProbeTriggerMailboxSmi"))(); }
uint32_t FwaccessProbe::MailboxGetVariable(const std::u16string& name, const vboard::Guid& guid, uint32_t offset,
                                           uint32_t size) const {
  return As<uint32_t(const char16_t*, const void*, uint32_t, uint32_t)>(symbol("ProbeMailboxGetVariable"))(
      name.c_str(), guid.data(), offset, size);
}
void FwaccessProbe::MailboxSetVariable(const std::u16string& name, const vboard::Guid& guid, uint32_t offset,
                                       uint32_t size, uint32_t value) const {
  As<void(const char16_t*, const void*, uint32_t, uint32_t, uint32_t)>(symbol("ProbeMailboxSetVariable"))(
      name.c_str(), guid.data(), offset, size, value);
}
uint32_t FwaccessProbe::AcquireGlobalLock(uint32_t attempts) const {
  return As<uint32_t(uint32_t)>(symbol("ProbeAcquireGlobalLock"))(attempts);
}
void FwaccessProbe::ReleaseGlobalLock() const { As<void()>(symbol("ProbeReleaseGlobalLock"))(); }

FirmwareCacheView FwaccessProbe::cache() const {
  uint32_t words[4];
  // The export fills the four words in the field order of FirmwareCacheView; a change to either
  // order has to be made in both.
  As<void(uint32_t*)>(symbol("ProbeCache"))(words);
  return {words[0], words[1], words[2], words[3]};
}

size_t FwaccessProbe::open_mappings() const { return board_->memory().open_mappings().size(); }
uint32_t FwaccessProbe::unmap_errors() const { return board_->memory().unmap_errors(); }

}  // namespace fwtest
