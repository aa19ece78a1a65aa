// The base item classes every item class of the plug-in derives from.
//
// Virtual operations sit in a fixed slot order: 0 GetItemInfo, 1 GetItem, 2 SetItem,
// 3 ReadValue, 4 WriteValue (the last two from C_VARIABLE_ITEM on). Declare overrides in
// the same order. There is no virtual destructor: items live in the arena until the module
// unloads and are never destroyed.
#pragma once

#include <cstdint>

#include "item_types.h"

class C_ITEM {
 public:
  explicit C_ITEM(const ITEM_INFO& info) : info_(info) {}

  // Copies the item's current descriptor to `out`.
  virtual void GetItemInfo(ITEM_INFO* out);
  // Fill `status` (and on success `value` or the list at `buffer`). Base: unsupported.
  virtual void GetItem(ITEM_STATUS* status);
  virtual void SetItem(ITEM_STATUS* status);

 protected:
  // The item's own copy; constructors may still change it (flags, range) before the
  // initialiser reads it back for registration.
  ITEM_INFO info_;
};

// A group's opening item: answers its default_value. SetItem is unsupported, as for
// C_CONST_ITEM.
class C_GROUP_ITEM : public C_ITEM {
 public:
  explicit C_GROUP_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
  void GetItem(ITEM_STATUS* status) override;
};

// The constant a C_CONST_ITEM answers.
struct ConstValue {
  uint32_t value = 0;
};

// Answers a constant fixed at construction.
class C_CONST_ITEM : public C_ITEM {
 public:
  using Args = ConstValue;
  C_CONST_ITEM(const ITEM_INFO& info, const Args& args) : C_ITEM(info), constant_(args.value) {}
  void GetItem(ITEM_STATUS* status) override;

 private:
  uint32_t constant_;
};

// An item backed by a stored value, read once on demand and cached. Subclasses supply the
// store through ReadValue and WriteValue.
class C_VARIABLE_ITEM : public C_ITEM {
 public:
  static constexpr uint32_t kNotRead = 0xFFFFFFFF;

  // `kept_bits`: the bits of a value that the store keeps (a BIOS field keeps its width).
  explicit C_VARIABLE_ITEM(const ITEM_INFO& info, uint32_t kept_bits = 0xFFFFFFFF)
      : C_ITEM(info), cache_(kNotRead), kept_bits_(kept_bits) {}

  // Answers the cache, reading the store first while the cache is kNotRead. Status 0x21
  // when the value equals default_value, else 1. A read that did not reach the store
  // answers 0 with `value` 0 and leaves the cache unread, so the next GetItem asks again.
  void GetItem(ITEM_STATUS* status) override;
  // With ITEM_OP_SAVE: writes `value` to the store and caches what the store keeps of it.
  // Status 1, or 0 when the store did not take it (the cache then keeps what it held).
  void SetItem(ITEM_STATUS* status) override;
  // Stores the backing value at `out`; false when the store could not be reached. Base:
  // 0xFFFFFFFF, true.
  virtual bool ReadValue(uint32_t* out);
  // True when the value reached the store. Base: nothing to store, true.
  virtual bool WriteValue(uint32_t value);

 protected:
  uint32_t cache_;

 private:
  uint32_t kept_bits_;
};
