// Status names, flag names and caller classes.
#include "flup_codes.h"

#include <cstdio>

#include "errors.h"

namespace flashtool {

namespace {

struct StatusRow {
  uint32_t value;
  const char* name;
};

constexpr StatusRow kStatuses[] = {
    {0x00000000, "STATUS_SUCCESS"},           {0x80000001, "STATUS_PLATFORM_MISMATCH"},
    {0x80000002, "STATUS_MODEL_MISMATCH"},    {0x80000004, "STATUS_CUSTOMER_MISMATCH"},
    {0x80000005, "STATUS_ROM_ID_REJECTED"},   {0x80000009, "STATUS_FLASH_NOT_INTACT"},
    {0x80000010, "STATUS_NOT_FOUND"},         {0x80000020, "STATUS_DRIVER_ERROR"},
    {0x80000021, "STATUS_BUFFER_TOO_SMALL"},  {0x80000022, "STATUS_CALLER_REJECTED"},
    {0x80000030, "STATUS_FLASH_WRITE_FAILED"},
    {0x80001000, "STATUS_NOT_CAPSULE"},       {0x80001001, "STATUS_CAPSULE_LOAD_FAILED"},
    {0x80001002, "STATUS_SECURITY_FAILED"},   {0xFFFFFFFF, "STATUS_BAD_REQUEST"},
};

// Text with only spaces and tabs gives "" through the npos test; without it, substr would throw on
// a start past the end.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The prefix is optional, but "0x" alone fails because its x is no digit. Checking the digits
// first keeps out signs and trailing text that stoul would accept, and the limit of 8 keeps the
// result within 32 bits. On failure value is left alone.
bool ParseHex(std::string text, uint32_t& value) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
  if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  value = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
  return true;
}

}  // namespace

const char* StatusName(uint32_t status) {
  for (const StatusRow& row : kStatuses)
    if (row.value == status) return row.name;
  return "UNKNOWN_STATUS";
}

uint32_t ParseFlags(const std::string& text) {
  uint32_t flags = 0;
  size_t start = 0;
  // The <= lets a trailing comma be seen: for "none," start becomes 5, equal to the size, and the
  // empty last part is rejected. A part without a comma after it sets start to size + 1, which
  // ends the loop.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string part = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    start = comma == std::string::npos ? text.size() + 1 : comma + 1;
    // Wholly blank text means no flags, while an empty part beside a comma is an error.
    if (part.empty() && Trim(text).empty()) break;
    if (part.empty())
      throw UsageError("an empty flag name in \"" + text + "\"; give flag names between the commas, or a hex word");
    if (part == "none") continue;
    bool known = false;
    for (const FlagName& f : kFlagNames)
      if (part == f.name) {
        flags |= f.bit;
        known = true;
      }
    uint32_t word = 0;
    // Names are tried first, then hex even without a prefix, so "100" sets 0x100. Bits that have
    // no name are accepted.
    if (!known && ParseHex(part, word)) {
      flags |= word;
      known = true;
    }
    if (!known) {
      std::string names;
      for (const FlagName& f : kFlagNames) names += std::string(names.empty() ? "" : ", ") + f.name;
      throw UsageError("unknown flag \"" + part + "\" (flags: " + names + ", or a hex word such as 0x1100)");
    }
  }
  return flags;
}

// Bits left over after the named flags are added as one hex word, a form ParseFlags also reads.
std::string FlagsText(uint32_t flags) {
  std::string text;
  uint32_t rest = flags;
  for (const FlagName& f : kFlagNames)
    if (flags & f.bit) {
      text += std::string(text.empty() ? "" : ",") + f.name;
      rest &= ~f.bit;
    }
  if (rest) text += (text.empty() ? "" : ",") + Hex32(rest);
  return text.empty() ? "none" : text;
}

// Only the 0x prefix selects hex: "0x0100" gives 256 but "0100" gives 100. The limit of 10 digits
// keeps stoull from overflowing before the comparison, which rejects 4294967296.
uint32_t ParseNumber(const std::string& text, const char* what) {
  uint32_t value = 0;
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex ? ParseHex(text, value)
          : (!text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos &&
             std::stoull(text) <= 0xFFFFFFFFull)) {
    return hex ? value : static_cast<uint32_t>(std::stoull(text));
  }
  throw UsageError(std::string(what) + " \"" + text + "\" is not a 32-bit number (write 0x0100 or 256)");
}

// Without the direct-flash flag, the low 16 bits of the caller id decide: 0x0100 gives true,
// 0x0101 and 0x0200 give false. The upper 16 bits are ignored in this test.
bool LibraryWritesFlash(uint32_t caller_id, uint32_t flags) {
  if (EffectiveFlags(caller_id, flags) & kFlagDirectFlash) return true;
  uint32_t w = caller_id & 0xFFFF;
  return ((w >> 8) & 0xFF) == 0x01 && w != 0x0101;
}

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace flashtool
