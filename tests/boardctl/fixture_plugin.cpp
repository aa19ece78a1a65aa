// A small stand-in plug-in for boardctl's tests: items the real catalogue does not have
// (yet) but the host must handle, registered with ZORVA from an ELF constructor like the
// real plug-in does at process attach.
//
//   0x7F070001 "Twin"    constant 5         two items share a name
//   0x7F070002 "Twin"    constant 6
//   0x7F080003 "Mode"    options "Off", (not offered), "On"; default 0; keeps a saved value
//   0x7F0D0004 "Levels"  list item: get fills 10, 20, 30; set answers the entry count
//   0x7F020005 "Silent"  leaves status at -1 and logs a line
//   0x7F020006 "Volts"   range 1000.00 to 1800.00 in steps of 5.00, default 40
// Ordinary C++: it is a test fixture, not deliverable code.
#include <cstdint>

#include "items/framework/item_types.h"
#include "platform/kernel32/kernel32.h"
#include "platform/zorva/zorva.h"

namespace {

const char* const kModeTexts[] = {"Off", nullptr, "On"};

uint32_t saved_mode = 0;

ITEM_INFO Info(uint32_t id, const char* name) {
  ITEM_INFO info{};
  info.id = id;
  info.name = name;
  return info;
}

ITEM_STATUS* Status(void* record) { return static_cast<ITEM_STATUS*>(record); }

void Describe(void* out, const ITEM_INFO& info) { *static_cast<ITEM_INFO*>(out) = info; }
void Unsupported(void* record) { Status(record)->status = ITEM_STATUS_UNSUPPORTED; }

void TwinAInfo(void* out) { Describe(out, Info(0x7F070001, "Twin")); }
void TwinAGet(void* r) { Status(r)->status = ITEM_STATUS_OK; Status(r)->value = 5; }
void TwinBInfo(void* out) { Describe(out, Info(0x7F070002, "Twin")); }
void TwinBGet(void* r) { Status(r)->status = ITEM_STATUS_OK; Status(r)->value = 6; }

void ModeInfo(void* out) {
  ITEM_INFO info = Info(0x7F080003, "Mode");
  info.count = 3;
  info.option_texts = kModeTexts;
  Describe(out, info);
}
void ModeGet(void* r) {
  Status(r)->value = saved_mode;
  Status(r)->status = saved_mode == 0 ? (ITEM_STATUS_OK | ITEM_STATUS_DEFAULT) : ITEM_STATUS_OK;
}
void ModeSet(void* r) {
  if (Status(r)->operation & ITEM_OP_SAVE) saved_mode = Status(r)->value;
  Status(r)->status = ITEM_STATUS_OK;
}

void LevelsInfo(void* out) { Describe(out, Info(0x7F0D0004, "Levels")); }
void LevelsGet(void* r) {
  ITEM_STATUS* s = Status(r);
  if (s->buffer_size < 12) {
    s->status = ITEM_STATUS_BUFFER_TOO_SMALL;
    return;
  }
  s->buffer[0] = 10;
  s->buffer[1] = 20;
  s->buffer[2] = 30;
  s->buffer_size = 12;
  s->status = ITEM_STATUS_OK;
}
void LevelsSet(void* r) {
  ITEM_STATUS* s = Status(r);
  uint32_t n = 0;
  while (n * 4 < s->buffer_size && s->buffer[n] != 0xFFFFFFFF) ++n;
  s->value = n;
  s->status = ITEM_STATUS_OK;
}

void SilentInfo(void* out) { Describe(out, Info(0x7F020005, "Silent")); }
void SilentGet(void* r) {
  OutputDebugStringA("Silent::GetItem gave no answer\r\n");
  Status(r)->status = ITEM_STATUS_INVALID;
}

void VoltsInfo(void* out) {
  ITEM_INFO info = Info(0x7F020006, "Volts");
  info.default_value = 40;
  info.minimum = RangeMinimum(-2, 100000);
  info.step = 500;
  info.count = 161;
  Describe(out, info);
}
void VoltsGet(void* r) { Status(r)->status = ITEM_STATUS_OK; Status(r)->value = 40; }
void VoltsSet(void* r) { Status(r)->status = ITEM_STATUS_OK; }

__attribute__((constructor)) void Attach() {
  OutputDebugStringA("fixture plug-in attached\r\n");
  Register(TwinAInfo, TwinAGet, Unsupported);
  Register(TwinBInfo, TwinBGet, Unsupported);
  Register(ModeInfo, ModeGet, ModeSet);
  Register(LevelsInfo, LevelsGet, LevelsSet);
  Register(SilentInfo, SilentGet, Unsupported);
  Register(VoltsInfo, VoltsGet, VoltsSet);
}

}  // namespace
