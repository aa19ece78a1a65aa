// FirmwareLookups (firmware_lookups.h): one fresh load of boardctl_lookups.so and its calls.
#include "firmware_lookups.h"

#include <dlfcn.h>

#include "tools/boardctl/errors.h"
#include "tools/common/library_path.h"

namespace boardctl {

namespace {

template <class F>
F* As(void* p) {
  return reinterpret_cast<F*>(p);
}

}  // namespace

std::filesystem::path DefaultLookupsPath() { return tools_common::ToolLibraryPath("boardctl_lookups.so"); }

std::unique_ptr<FirmwareLookups> FirmwareLookups::Load(const std::filesystem::path& library) {
  std::unique_ptr<FirmwareLookups> lookups(new FirmwareLookups);
  const std::filesystem::path target = library.has_parent_path() ? library : "./" / library;
  lookups->handle_ = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lookups->handle_ == nullptr) {
    throw UsageError("cannot load the firmware lookups " + library.string() + " (" + dlerror() +
                     "); build them (ninja -C build boardctl_lookups)");
  }
  return lookups;
}

FirmwareLookups::~FirmwareLookups() {
  if (handle_) dlclose(handle_);
}

void* FirmwareLookups::symbol(const char* name) const {
  void* p = dlsym(handle_, name);
  if (p == nullptr) throw UsageError(std::string("the firmware lookups library has no ") + name + "; rebuild it");
  return p;
}

uint32_t FirmwareLookups::GetAcpiTable(uint32_t signature, void* buffer, uint32_t size) const {
  return As<uint32_t(uint32_t, void*, uint32_t)>(symbol("LookupGetAcpiTable"))(signature, buffer, size);
}
uint32_t FirmwareLookups::FindAcpiTable(uint32_t signature) const {
  return As<uint32_t(uint32_t)>(symbol("LookupFindAcpiTable"))(signature);
}
uint32_t FirmwareLookups::GetPmEventPort() const { return As<uint32_t()>(symbol("LookupGetPmEventPort"))(); }
uint32_t FirmwareLookups::GetFacsAddress() const { return As<uint32_t()>(symbol("LookupGetFacsAddress"))(); }
uint32_t FirmwareLookups::FindMailbox() const { return As<uint32_t()>(symbol("LookupFindMailbox"))(); }
uint32_t FirmwareLookups::WriteMailbox(const void* record, uint32_t start, uint32_t count) const {
  return As<uint32_t(const void*, uint32_t, uint32_t)>(symbol("LookupWriteMailbox"))(record, start, count);
}
uint32_t FirmwareLookups::ReadMailbox(void* record, uint32_t start, uint32_t count) const {
  return As<uint32_t(void*, uint32_t, uint32_t)>(symbol("LookupReadMailbox"))(record, start, count);
}
void FirmwareLookups::TriggerMailboxSmi() const { As<void()>(symbol("LookupTriggerMailboxSmi"))(); }
uint32_t FirmwareLookups::MailboxGetVariable(const char16_t* name, const void* guid, uint32_t offset,
                                             uint32_t size, bool* reached) const {
  uint32_t answered = 0;
  const uint32_t value =
      As<uint32_t(const char16_t*, const void*, uint32_t, uint32_t, uint32_t*)>(symbol("LookupMailboxGetVariable"))(
          name, guid, offset, size, &answered);
  if (reached != nullptr) *reached = answered != 0;
  return value;
}
uint32_t FirmwareLookups::MailboxSetVariable(const char16_t* name, const void* guid, uint32_t offset, uint32_t size,
                                             uint32_t value) const {
  return As<uint32_t(const char16_t*, const void*, uint32_t, uint32_t, uint32_t)>(symbol("LookupMailboxSetVariable"))(
      name, guid, offset, size, value);
}
uint32_t FirmwareLookups::AcquireGlobalLock(uint32_t attempts) const {
  return As<uint32_t(uint32_t)>(symbol("LookupAcquireGlobalLock"))(attempts);
}
void FirmwareLookups::ReleaseGlobalLock() const { As<void()>(symbol("LookupReleaseGlobalLock"))(); }
LookupCacheView FirmwareLookups::Cache() const {
  LookupCacheView view{};
  As<void(LookupCacheView*)>(symbol("LookupCache"))(&view);
  return view;
}
uint32_t FirmwareLookups::DsdtRecord(uint32_t which, uint32_t record_size) const {
  return As<uint32_t(uint32_t, uint32_t)>(symbol("LookupDsdtRecord"))(which, record_size);
}

}  // namespace boardctl
