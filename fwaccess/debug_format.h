// The plug-in's debug-text formatter and its log call.
//
// DebugFormat formats into one static 128-byte buffer (valid until the next call); a line
// feed in the format becomes CR-LF. Every conversion takes one 32-bit argument ("%s" takes a
// text pointer). DebugLog formats and hands the line to OutputDebugStringA.
#pragma once

#include <cstdarg>
#include <cstdint>

const char* DebugFormat(const char* format, ...);
const char* DebugFormatV(const char* format, va_list args);
void DebugLog(const char* format, ...);
