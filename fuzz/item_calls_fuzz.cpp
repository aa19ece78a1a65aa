// Every registered item's GetItem and SetItem through the callbacks the plug-in registered,
// with fuzzed `value`, `operation`, `buffer_size` and buffer contents, on a board whose fault
// rules come from the input.
//
// Input: a byte of fault rules (its low two bits: how many), each rule two bytes (which fault,
// nth call) and a byte of count; then calls while the input lasts (at most 16): item index
// (16 bits, modulo the items), a flags byte (bit 0 SetItem, bit 1 the buffer is exactly
// `buffer_size` bytes so ASan sees any access past it, else it sits in a larger block whose
// bytes past `buffer_size` carry a guard), `value`, `operation`, `buffer_size` (modulo 1025
// bytes: a 256-word list and an odd tail) and the buffer's bytes, as many as the input still
// has (the rest 0xFF, so the list the host hands over may end early or not at all).
//
// The plug-in is attached once per process (its attach is the plug-in's own start), the board
// is opened once and its fault rules replaced per input. Every call must keep what every item
// promises the host:
//   - the answer is one of the item status codes (-1, 0, 1, 2, 0x21, 0x40);
//   - the reserved words of ITEM_STATUS and the host's record past it are untouched;
//   - no byte past the `buffer_size` the harness gave is written, and a GetItem that fills the
//     list says it wrote no more than that;
//   - no mapping of physical memory is left open, no unmap or free fails.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_board.h"
#include "items/framework/entry.h"
#include "items/framework/item_types.h"
#include "platform/vboard/faults.h"
#include "platform/zorva/zorva.h"

namespace {

using fuzzsupport::InputReader;

constexpr uint32_t kGuard = 0xA5A5A5A5;
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint32_t kMaxBufferBytes = 1025;
constexpr int kMaxCalls = 16;

// The fault operations the board's drivers and devices consult.
constexpr const char* kFaultOps[] = {
    "MapPhysToLin",     "AllocatePhysMemory", "GetSystemFirmwareTable", "oc_mailbox.busy",
    "oc_mailbox.disagree", "oc_mailbox.reject", "smbus.in_use",        "smbus.no_completion",
    "variable_mailbox.answer",
};

[[noreturn]] void Fail(const char* call, uint32_t index, const char* what) {
  std::fprintf(stderr, "%s of registration %u: %s\n", call, index, what);
  std::abort();
}

bool IsItemStatus(int32_t status) {
  switch (status) {
    case ITEM_STATUS_INVALID:
    case ITEM_STATUS_FAILED:
    case ITEM_STATUS_OK:
    case ITEM_STATUS_UNSUPPORTED:
    case ITEM_STATUS_OK | ITEM_STATUS_DEFAULT:
    case ITEM_STATUS_BUFFER_TOO_SMALL:
      return true;
    default:
      return false;
  }
}

// The host's record: ITEM_STATUS and a guarded tail, reserved words guarded too.
struct HostRecord {
  ITEM_STATUS status;
  uint32_t tail[8];
};

vboard::Board* g_board = nullptr;

vboard::Board& Board() {
  if (!g_board || g_board->halted()) g_board = &fuzzsupport::OpenQuietBoard();
  return *g_board;
}

void Attach() {
  static bool attached = false;
  if (attached) return;
  attached = true;
  Board();
  ZorvaReset();
  BoardItemsEntry(nullptr, kReasonProcessAttach, nullptr);
}

void SetFaults(vboard::Board& board, InputReader& in) {
  board.faults().clear();
  for (int n = in.u8() & 3; n > 0; --n) {
    vboard::FaultRule rule;
    rule.op = kFaultOps[in.u8() % (sizeof kFaultOps / sizeof *kFaultOps)];
    if (const uint8_t nth = in.u8()) rule.nth = nth;
    rule.count = 1 + in.u8() % 4;
    board.faults().add(rule);
  }
}

void Call(uint32_t index, InputReader& in) {
  ZORVA_CALLBACK info = nullptr, get = nullptr, set = nullptr;
  if (!ZorvaGet(index, &info, &get, &set)) Fail("lookup", index, "no registration");
  const uint8_t flags = in.u8();
  const bool is_set = flags & 1, exact = flags & 2;
  const char* call = is_set ? "SetItem" : "GetItem";

  HostRecord record;
  std::memset(&record, kGuardByte, sizeof record);
  record.status.status = 0;
  record.status.value = in.u32();
  record.status.operation = in.u32();
  const uint32_t size = in.u32() % kMaxBufferBytes;
  record.status.buffer_size = size;

  // The buffer: exactly `size` bytes, or `size` bytes and a guarded tail up to the largest size.
  const size_t owned = exact ? size : kMaxBufferBytes + 3;
  std::vector<uint8_t> storage(owned ? owned : 1, kGuardByte);
  uint8_t* block = storage.data();
  size_t got = 0;
  const uint8_t* bytes = in.bytes(size, &got);
  std::memcpy(block, bytes, got);
  std::memset(block + got, 0xFF, size - got);
  // The list is handed over as 32-bit words; a size that is not a multiple of four still
  // starts at the block's (aligned) start.
  record.status.buffer = reinterpret_cast<uint32_t*>(block);

  (is_set ? set : get)(&record.status);

  if (!IsItemStatus(record.status.status)) Fail(call, index, "answered a status that is no item status");
  if (record.status.reserved0 != kGuard || record.status.reserved1 != kGuard || record.status.reserved2 != kGuard)
    Fail(call, index, "wrote a reserved word of ITEM_STATUS");
  for (uint32_t word : record.tail)
    if (word != kGuard) Fail(call, index, "wrote past the end of ITEM_STATUS");
  if (record.status.buffer != reinterpret_cast<uint32_t*>(block))
    Fail(call, index, "changed the buffer pointer");
  for (size_t i = size; i < owned; ++i)
    if (block[i] != kGuardByte) Fail(call, index, "wrote past the buffer_size it was given");
  if (!is_set && record.status.buffer_size > size) Fail(call, index, "says it wrote more than buffer_size");
  fuzzsupport::RequireReleased(Board(), 0, call);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Attach();
  InputReader in(data, size);
  SetFaults(Board(), in);
  const uint32_t count = ZorvaCount();
  if (count == 0) {
    std::fprintf(stderr, "the plug-in registered no item\n");
    std::abort();
  }
  for (int n = 0; n < kMaxCalls && in.left() > 0; ++n) Call(in.u16() % count, in);
  Board().faults().clear();
  return 0;
}
