// Admission and class of the calling tool, from FLUP_caller_id.
#include "caller_class.h"

#include "status_codes.h"

namespace {

// Low words admitted although their class byte is not 0x01.
constexpr uint16_t kAdmittedWords[] = {0x0200, 0x0202, 0x2101, 0x0300};

uint16_t LowWord(uint32_t id) { return uint16_t(id & 0xFFFF); }
uint8_t ClassByte(uint32_t id) { return uint8_t((id >> 8) & 0xFF); }

}  // namespace

bool CallerAdmitted(uint32_t caller_id) {
  if (ClassByte(caller_id) == 0x01) return true;
  for (uint16_t w : kAdmittedWords)
    if (LowWord(caller_id) == w) return true;
  return false;
}

// 0x0102 qualifies; 0x0101 is admitted by its class byte yet does not count as direct-flash, and
// neither does 0x0300, whose class byte is 0x03.
bool DirectFlashCaller(uint32_t caller_id) {
  return ClassByte(caller_id) == 0x01 && LowWord(caller_id) != 0x0101;
}

bool LibraryWritesFlash(uint32_t caller_id, uint32_t flags) {
  return (flags & FLAG_DIRECT_FLASH) != 0 || DirectFlashCaller(caller_id);
}

bool VerifyOperation4Caller(uint32_t caller_id) { return LowWord(caller_id) == 0x0300; }
