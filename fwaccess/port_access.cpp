// The port wrappers: the plug-in's only way to the I/O ports.
//
// The driver stores a port read in the low bytes of the 32-bit value it is given, so the
// value starts at 0 and a byte read comes back with the upper bytes clear.
#include "hw_access.h"

uint8_t ReadPortByte(uint16_t port) {
  uint32_t value = 0;
  GetPortVal(port, &value, 1);
  return uint8_t(value);
}

uint32_t ReadPortDword(uint16_t port) {
  uint32_t value = 0;
  GetPortVal(port, &value, 4);
  return value;
}

uint32_t WritePortByte(uint16_t port, uint8_t value) { return SetPortVal(port, value, 1) != 0 ? 1 : 0; }
