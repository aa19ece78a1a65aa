// The host's side of the item callbacks for tests (item_host.h): enumerating registrations
// and calling items as a host does.
#include "item_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/zorva/zorva.h"

namespace testsupport {

namespace {

// Plays the host towards registered items: it fetches an item's callbacks by registration index,
// hands over a record prefilled with a guard pattern and reports changed guard words as test
// failures. Calls by id first search the registrations through their info callbacks, and the get
// and set variants all end in call(). The constant is the fill byte 0xA5 repeated four times, so
// it must change together with the memset calls.
constexpr uint32_t kGuard = 0xA5A5A5A5;

struct Callbacks {
  ZORVA_CALLBACK info = nullptr, get = nullptr, set = nullptr;
};

Callbacks CallbacksAt(uint32_t index) {
  Callbacks c;
  // An unknown index throws here, before a null callback could be called.
  if (!ZorvaGet(index, &c.info, &c.get, &c.set))
    throw std::out_of_range("no registration at index " + std::to_string(index));
  return c;
}

// An ITEM_STATUS at the head of a host record with guarded reserved words and tail.
struct HostRecord {
  ITEM_STATUS status;
  // Sits right behind the status so that an overrun lands in it.
  uint32_t tail[8];

  HostRecord() {
    // The fill comes first; the fields cleared after it are the ones a host supplies or reads, and
    // the reserved words keep the pattern.
    std::memset(this, 0xA5, sizeof(*this));
    status.status = 0;
    status.value = 0;
    status.operation = 0;
    status.buffer_size = 0;
    status.buffer = nullptr;
  }

  void check_guards(const char* call, uint32_t index) const {
    if (status.reserved0 != kGuard || status.reserved1 != kGuard || status.reserved2 != kGuard)
      ADD_FAILURE() << call << " of registration " << index
                    << " wrote a reserved word of ITEM_STATUS";
    for (uint32_t word : tail) {
      if (word != kGuard) {
        ADD_FAILURE() << call << " of registration " << index
                      << " wrote past the end of ITEM_STATUS";
        // One report per call is enough, even if several words were overwritten.
        break;
      }
    }
  }
};

}  // namespace

std::string HexId(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", id);
  return text;
}

uint32_t ItemHost::count() const { return ZorvaCount(); }

std::vector<uint32_t> ItemHost::ids() const {
  std::vector<uint32_t> result;
  for (uint32_t i = 0; i < count(); ++i) result.push_back(describe_at(i).id);
  return result;
}

// Linear search; if an id were registered twice, the lower index would win.
std::optional<uint32_t> ItemHost::find(uint32_t id) const {
  for (uint32_t i = 0; i < count(); ++i) {
    if (describe_at(i).id == id) return i;
  }
  return std::nullopt;
}

uint32_t ItemHost::index_of(uint32_t id) const {
  std::optional<uint32_t> index = find(id);
  if (!index) throw std::out_of_range("item " + HexId(id) + " is not registered");
  return *index;
}

ITEM_INFO ItemHost::describe_at(uint32_t index) const {
  struct {
    ITEM_INFO info;
    uint32_t tail[8];
  } buffer;
  // A field the info callback leaves unwritten comes back as the fill pattern, not as a plausible
  // zero.
  std::memset(&buffer, 0xA5, sizeof(buffer));
  CallbacksAt(index).info(&buffer.info);
  for (uint32_t word : buffer.tail) {
    if (word != kGuard) {
      ADD_FAILURE() << "info callback " << index << " wrote past the end of ITEM_INFO";
      break;
    }
  }
  return buffer.info;
}

ITEM_INFO ItemHost::describe(uint32_t id) const { return describe_at(index_of(id)); }

ITEM_STATUS ItemHost::get(uint32_t id, uint32_t* buffer, uint32_t buffer_size) const {
  return get_at(index_of(id), buffer, buffer_size);
}

ITEM_STATUS ItemHost::set(uint32_t id, uint32_t value, uint32_t operation) const {
  return set_at(index_of(id), value, operation);
}

// Copies four fields from the caller's record. Its status and reserved words are ignored: status
// starts at 0 and the reserved words carry the guard. The list buffer is passed on as it is,
// without a guard around it.
ITEM_STATUS ItemHost::call(uint32_t index, bool set, const ITEM_STATUS& in) const {
  Callbacks c = CallbacksAt(index);
  HostRecord record;
  record.status.value = in.value;
  record.status.operation = in.operation;
  record.status.buffer = in.buffer;
  record.status.buffer_size = in.buffer_size;
  (set ? c.set : c.get)(&record.status);
  record.check_guards(set ? "SetItem" : "GetItem", index);
  return record.status;
}

ITEM_STATUS ItemHost::get_at(uint32_t index, uint32_t* buffer, uint32_t buffer_size) const {
  // Value and operation stay 0, so a get that leaves the value alone answers 0.
  ITEM_STATUS in{};
  in.buffer = buffer;
  in.buffer_size = buffer_size;
  return call(index, false, in);
}

ITEM_STATUS ItemHost::set_at(uint32_t index, uint32_t value, uint32_t operation) const {
  ITEM_STATUS in{};
  in.value = value;
  in.operation = operation;
  return call(index, true, in);
}

ITEM_STATUS ItemHost::set_list(uint32_t id, uint32_t* buffer, uint32_t buffer_size, uint32_t operation) const {
  ITEM_STATUS in{};
  in.operation = operation;
  in.buffer = buffer;
  in.buffer_size = buffer_size;
  return call(index_of(id), true, in);
}

ITEM_STATUS ItemHost::get_with(uint32_t id, const ITEM_STATUS& in) const {
  return call(index_of(id), false, in);
}

ITEM_STATUS ItemHost::set_with(uint32_t id, const ITEM_STATUS& in) const {
  return call(index_of(id), true, in);
}

}  // namespace testsupport
