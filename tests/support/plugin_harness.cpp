// PluginHarness (plugin_harness.h): a fresh load of the item plug-in on a board the test
// configured.
#include "plugin_harness.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/zorva/zorva.h"

namespace testsupport {

// Opens a new board, loads the item plug-in onto it with dlopen, and on destruction unloads the
// plug-in before resetting the host library. Each plug-in path lives in a function-local static,
// set on first use.
const std::string& PluginPath() {
  static const std::string path = BOARDKIT_PLUGIN_PATH;
  return path;
}

const std::string& SmallArenaPluginPath() {
  static const std::string path = BOARDKIT_SMALLARENA_PLUGIN_PATH;
  return path;
}

PluginHarness::PluginHarness(const nlohmann::json& profile_patch, const std::string& plugin_path)
    : board_(&OpenFreshBoard(profile_patch)), path_(plugin_path) {
  if (dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr)
    throw std::logic_error(path_ + " is already loaded; only one harness may hold it");
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
}

PluginHarness::~PluginHarness() {
  dlclose(handle_);
  // The probe loads nothing, but when it finds the library it adds a reference. The first dlclose
  // drops that one, the second a reference that had kept the library in.
  if (void* still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    ADD_FAILURE() << path_ << " stayed loaded after dlclose; the next load would not run "
                  << "process attach on fresh statics";
    dlclose(still);
    dlclose(still);
  }
  ZorvaReset();
}

void* PluginHarness::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace testsupport
