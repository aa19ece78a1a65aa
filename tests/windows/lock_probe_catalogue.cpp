// The catalogue of lock_probe_items.dll: the plug-in's spine and group 0x00 as shipped, and in
// the place of group 0x03 one item that takes and gives back the ACPI global lock with the
// plug-in's own code (fwaccess), so that a Wine host can drive the lock on the board's FACS.
//
//   0x7F060001  GetItem: AcquireGlobalLock(3000) and keep the lock; value 1 when taken, else 0
//               SetItem: ReleaseGlobalLock
// Freestanding like the plug-in it stands in for.
#include "fwaccess/global_lock.h"
#include "items/framework/groups.h"

namespace {

class C_GLOBAL_LOCK_PROBE : public C_ITEM {
 public:
  explicit C_GLOBAL_LOCK_PROBE(const ITEM_INFO& info) : C_ITEM(info) {}
  void GetItem(ITEM_STATUS* status) override {
    status->value = AcquireGlobalLock(3000);
    status->status = ITEM_STATUS_OK;
  }
  void SetItem(ITEM_STATUS* status) override {
    ReleaseGlobalLock();
    status->status = ITEM_STATUS_OK;
  }
};

constexpr Catalogue kProbeCatalogue{
    ItemRow<C_GROUP_ITEM>{.id = GroupItemId(0x7F), .flags = ITEM_FLAG_ATTR_40},
    ItemRow<C_GLOBAL_LOCK_PROBE>{.id = 0x7F060001, .name = "Global lock probe"},
};

C_ITEM* ProbeSlots[kProbeCatalogue.size()];

}  // namespace

ItemInitializer CpuGroupChain() { return ItemChain<kProbeCatalogue, ProbeSlots>(); }
ItemInitializer FanGroupChain() { return {nullptr}; }
ItemInitializer SensorGroupChain() { return {nullptr}; }
ItemInitializer OverclockGroupChain() { return {nullptr}; }
ItemInitializer PowerGroupChain() { return {nullptr}; }
ItemInitializer GraphicsGroupChain() { return {nullptr}; }
ItemInitializer BootGroupChain() { return {nullptr}; }
ItemInitializer WatchdogGroupChain() { return {nullptr}; }
