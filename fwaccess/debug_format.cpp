// The plug-in's debug-text formatter: a small printf for its log lines, with no runtime.
//
// Output goes into one static 128-byte buffer; whatever would pass its end is dropped, so a
// line holds at most 127 characters and the NUL. A line feed becomes CR-LF and a carriage
// return in the format is dropped, so formats with either line end log CR-LF.
#include "debug_format.h"

#include "../platform/kernel32/kernel32.h"

namespace {

constexpr uint32_t kBufferSize = 128;

char g_output[kBufferSize];
uint32_t g_written;
// Conversion state, reset at every "%".
bool g_zero_fill;
uint32_t g_width;

void Put(char c) {
  if (g_written < kBufferSize - 1) g_output[g_written++] = c;
}

void PutText(const char* text) {
  while (*text) Put(*text++);
}

// Writes `magnitude` in the given base (upper-case digits), filled on the left to the width.
void PutNumber(uint32_t magnitude, uint32_t base) {
  char digits[10];
  uint32_t n = 0;
  do {
    uint32_t d = magnitude % base;
    digits[n++] = char(d < 10 ? '0' + d : 'A' + d - 10);
    magnitude /= base;
  } while (magnitude != 0);
  for (uint32_t fill = n; fill < g_width; ++fill) Put(g_zero_fill ? '0' : ' ');
  while (n > 0) Put(digits[--n]);
}

}  // namespace

const char* DebugFormatV(const char* format, va_list args) {
  if (format == nullptr) return "Null";
  g_written = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    char c = *p;
    if (c == '\n') {
      Put('\r');
      Put('\n');
      continue;
    }
    if (c == '\r') continue;
    if (c != '%') {
      Put(c);
      continue;
    }

    g_zero_fill = false;
    g_width = 0;
    ++p;
    while (*p == '0') {
      g_zero_fill = true;
      ++p;
    }
    // Width digits are 1 to 9: a "0" right after the first width digit is not part of it.
    bool have_width = false;
    while (*p >= '1' && *p <= '9') {
      g_width = g_width * 10 + uint32_t(*p - '0');
      have_width = true;
      ++p;
    }
    if (!have_width) g_width = 1;

    switch (*p) {
      case 'x':
      case 'X':
        PutNumber(va_arg(args, uint32_t), 16);
        break;
      case 'd': {
        uint32_t v = va_arg(args, uint32_t);
        if (int32_t(v) < 0) {
          Put('-');
          v = 0u - v;
        }
        PutNumber(v, 10);
        break;
      }
      case 'u':
        PutNumber(va_arg(args, uint32_t), 10);
        break;
      case 'c':
        Put(char(va_arg(args, uint32_t) & 0xFF));
        break;
      case 's': {
        const char* text = va_arg(args, const char*);
        PutText(text != nullptr ? text : "(null)");
        break;
      }
      case '%':
        Put('%');
        break;
      case '\0':
        --p;  // the loop's increment lands on the NUL and ends the output
        break;
      default:
        break;  // unknown conversion: dropped, takes no argument
    }
  }
  g_output[g_written] = '\0';
  return g_output;
}

const char* DebugFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = DebugFormatV(format, args);
  va_end(args);
  return text;
}

void DebugLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = DebugFormatV(format, args);
  va_end(args);
  OutputDebugStringA(text);
}
