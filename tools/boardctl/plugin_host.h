// One load of an item plug-in, and the items it registered.
//
// Load() forgets earlier registrations (ZorvaReset), then dlopens the plug-in so that its
// process-attach constructor runs and registers every public item with ZORVA's Register.
// The host then reaches each item only through the three callbacks ZORVA kept, in
// registration order. The plug-in is unloaded when the host goes away; nothing calls a
// callback after that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "item_records.h"
#include "platform/zorva/zorva.h"

namespace boardctl {

struct RegisteredItem {
  ZORVA_CALLBACK info = nullptr;
  ZORVA_CALLBACK get = nullptr;
  ZORVA_CALLBACK set = nullptr;
  ItemInfo descriptor;  // read through `info` once, right after the load
};

// Words the host offers a list item's GetItem (at least the sixteen entries the fan list
// needs, and the 88 bytes of a voltage descriptor list).
inline constexpr size_t kListCapacityWords = 256;

class PluginHost {
 public:
  // Throws UsageError naming the file and what to do when it cannot be loaded.
  static std::unique_ptr<PluginHost> Load(const std::filesystem::path& plugin);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::vector<RegisteredItem>& items() const { return items_; }
  std::vector<ItemInfo> descriptors() const;

  // Calls the item's get or set callback with `record` and returns the record as the item
  // left it.
  ItemStatus Get(size_t index, ItemStatus record) const;
  ItemStatus Set(size_t index, ItemStatus record) const;

 private:
  PluginHost() = default;
  std::filesystem::path path_;
  void* handle_ = nullptr;
  std::vector<RegisteredItem> items_;
};

// The plug-in beside the running boardctl binary.
std::filesystem::path DefaultPluginPath();

}  // namespace boardctl
