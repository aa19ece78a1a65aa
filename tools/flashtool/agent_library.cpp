// dlopen of the update library and lookup of its exports.
#include "agent_library.h"

#include <dlfcn.h>

#include <cstring>

#include "errors.h"
#include "library_path.h"

namespace flashtool {

namespace {

// The library keeps its message NUL-terminated; a longer read is never needed.
constexpr size_t kMessageLimit = 512;

}  // namespace

std::filesystem::path DefaultLibraryPath() { return tools_common::ToolLibraryPath("FlashAgentX64.so"); }

// Every way out of here is either a library with all its pointers set or an exception, so callers
// can use the function pointers without a null test.
std::unique_ptr<AgentLibrary> AgentLibrary::Load(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path))
    throw UsageError("no update library at " + path.string() +
                     "; build it (ninja -C build FlashAgentX64) or name another with --library PATH");
  // The private constructor rules out make_unique. Ownership starts before dlopen, so a throw
  // further down runs the destructor, which closes the handle if there is one.
  std::unique_ptr<AgentLibrary> library(new AgentLibrary);
  library->path_ = path;
  // A path without a slash would make dlopen search the library path instead of this file.
  std::filesystem::path target = path.has_parent_path() ? path : "./" / path;
  // RTLD_NOW makes an unresolved function reference fail here instead of in the middle of an
  // update, and RTLD_LOCAL keeps the library's names out of the lookups of other loaded objects.
  library->handle_ = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library->handle_) {
    // dlerror clears its state when read and may return null, so it is called once and its result
    // kept.
    const char* why = dlerror();
    throw UsageError("cannot load the update library " + path.string() + ": " + (why ? why : "unknown reason") +
                     "; check that it is a native build (a .dll runs under Wine only)");
  }
  AgentLibrary& l = *library;
  l.check_bios_sw_version = reinterpret_cast<CheckSwVersionFn>(l.symbol("FLUP_check_bios_sw_version"));
  l.check_bios_image = reinterpret_cast<ImageFn>(l.symbol("FLUP_check_bios_image"));
  l.update_bios_firmware = reinterpret_cast<ImageFn>(l.symbol("FLUP_update_bios_firmware"));
  l.get_bios_image = reinterpret_cast<GetImageFn>(l.symbol("FLUP_get_bios_image"));
  l.platform_specific_update_pre_check =
      reinterpret_cast<PreCheckFn>(l.symbol("FLUP_platform_specific_update_pre_check"));
  l.caller_id_ = static_cast<uint32_t*>(l.symbol("FLUP_caller_id"));
  l.block_count_ = static_cast<const uint32_t*>(l.symbol("FLUP_block_count"));
  l.message_ = static_cast<const char*>(l.symbol("FLUP_message"));
  // The addresses are dropped: the loop only makes an incomplete library fail at load, not later
  // when text(), word() or byte() asks for one of these names.
  for (const char* name : {"FLUP_mb", "FLUP_customer", "FLUP_major_version", "FLUP_minor_version",
                           "FLUP_hardware_compatible_version", "FLUP_date", "FLUP_flash_size", "FLUP_systemflag",
                           "FLUP_Model_String", "FLUP_pmbase", "FLUP_A_S5_Pkg", "FLUP_logo", "FLUP_product",
                           "FLUP_boot_block_version"})
    l.symbol(name);
  return library;
}

AgentLibrary::~AgentLibrary() {
  // The handle is null when dlopen failed. After the close, the function pointers and the
  // reference from caller_id() dangle, so they must not outlive this object.
  if (handle_) dlclose(handle_);
}

void* AgentLibrary::symbol(const char* name) const {
  void* p = dlsym(handle_, name);
  if (!p) throw UsageError(path_.string() + " does not export " + name + "; is it the firmware-update library?");
  return p;
}

// If no NUL turns up within the limit, the result is the first 512 characters.
std::string AgentLibrary::message() const { return std::string(message_, strnlen(message_, kMessageLimit)); }

std::string AgentLibrary::text(const char* name, size_t size) const {
  const char* p = static_cast<const char*>(symbol(name));
  return std::string(p, strnlen(p, size));
}

// The cast is unchecked, as in byte(): the caller must name an export that really is a 32-bit
// word.
uint32_t AgentLibrary::word(const char* name) const { return *static_cast<const uint32_t*>(symbol(name)); }

uint8_t AgentLibrary::byte(const char* name) const { return *static_cast<const uint8_t*>(symbol(name)); }

}  // namespace flashtool
