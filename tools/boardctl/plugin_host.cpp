// Loading the plug-in and calling its items' callbacks.
#include "plugin_host.h"

#include <dlfcn.h>

#include <cstring>

#include "errors.h"
#include "library_path.h"

namespace boardctl {

namespace {

// The plug-in fills records of its own build's size. The host hands it records with room to
// spare, so that a plug-in built with a wider layout cannot write over the host's stack.
template <class Record>
struct alignas(16) Padded {
  Record record;
  unsigned char slack[64] = {};
};

}  // namespace

std::filesystem::path DefaultPluginPath() { return tools_common::ToolLibraryPath("boarditems32.so"); }

std::unique_ptr<PluginHost> PluginHost::Load(const std::filesystem::path& plugin) {
  std::unique_ptr<PluginHost> host(new PluginHost);
  host->path_ = plugin;
  if (!std::filesystem::exists(plugin)) {
    throw UsageError("no plug-in at " + plugin.string() +
                     "; build it (ninja -C build boarditems32) or name another with --plugin PATH");
  }
  ZorvaReset();
  // A path without a slash would make dlopen search the library path instead of this file.
  std::filesystem::path target = plugin.has_parent_path() ? plugin : "./" / plugin;
  host->handle_ = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!host->handle_) {
    const char* why = dlerror();
    throw UsageError("cannot load the plug-in " + plugin.string() + ": " +
                     (why ? why : "unknown reason") + "; check that it is a native build of the plug-in");
  }
  const uint32_t count = ZorvaCount();
  for (uint32_t i = 0; i < count; ++i) {
    RegisteredItem item;
    if (!ZorvaGet(i, &item.info, &item.get, &item.set)) break;
    if (item.info) {
      Padded<ItemInfo> buffer{};
      item.info(&buffer.record);
      item.descriptor = buffer.record;
    }
    host->items_.push_back(item);
  }
  return host;
}

PluginHost::~PluginHost() {
  if (handle_) dlclose(handle_);
}

std::vector<ItemInfo> PluginHost::descriptors() const {
  std::vector<ItemInfo> out;
  out.reserve(items_.size());
  for (const RegisteredItem& item : items_) out.push_back(item.descriptor);
  return out;
}

ItemStatus PluginHost::Get(size_t index, ItemStatus record) const {
  Padded<ItemStatus> buffer{};
  buffer.record = record;
  if (ZORVA_CALLBACK get = items_.at(index).get) get(&buffer.record);
  return buffer.record;
}

ItemStatus PluginHost::Set(size_t index, ItemStatus record) const {
  Padded<ItemStatus> buffer{};
  buffer.record = record;
  if (ZORVA_CALLBACK set = items_.at(index).set) set(&buffer.record);
  return buffer.record;
}

}  // namespace boardctl
