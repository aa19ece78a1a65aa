// Index/data port pairs and register windows over a RegisterFile.
#include "register_ports.h"

#include <stdexcept>

#include "../profile.h"
#include "../trace.h"

namespace vboard {

namespace {

// Tests the trace before formatting anything, so untraced accesses build no strings. A null trace,
// as before attach(), is accepted.
void TraceAccess(Trace* trace, const std::string& name, const char* op, uint16_t bank, uint8_t reg,
                 uint8_t value) {
  if (!trace || !trace->enabled()) return;
  trace->record(name, op, {{"bank", HexText(bank)}, {"register", HexText(reg)}, {"value", HexText(value)}});
}

// Byte lanes of a port access: lane i is port + i, value byte i.
template <class F>
uint32_t ReadLanes(uint16_t port, uint32_t size, F&& read_byte) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < size; ++i) v |= uint32_t{read_byte(static_cast<uint16_t>(port + i))} << (8 * i);
  return v;
}

// The lowest port goes first, which lets one wide write select a register and fill it: 0x5520
// written as 2 bytes to an index port at 0x2E selects register 0x20, then writes 0x55 to it.
template <class F>
void WriteLanes(uint16_t port, uint32_t value, uint32_t size, F&& write_byte) {
  for (uint32_t i = 0; i < size; ++i) write_byte(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

IndexDataPorts::IndexDataPorts(std::string name, uint16_t index_port, RegisterFile& registers, Hooks hooks)
    : name_(std::move(name)), index_port_(index_port), registers_(registers), hooks_(std::move(hooks)) {}

// The register file is held by reference, so it must outlive this object.
void IndexDataPorts::attach(PortSpace& ports, Trace& trace) {
  ports.claim(index_port_, static_cast<uint16_t>(index_port_ + 1), this);
  trace_ = &trace;
}

uint32_t IndexDataPorts::read(uint16_t port, uint32_t size) {
  return ReadLanes(port, size, [this](uint16_t p) { return read_byte(p); });
}

void IndexDataPorts::write(uint16_t port, uint32_t value, uint32_t size) {
  WriteLanes(port, value, size, [this](uint16_t p, uint8_t b) { write_byte(p, b); });
}

uint8_t IndexDataPorts::read_byte(uint16_t port) {
  // The index reads back as stored, after index_bits was applied. It answers even when the pair is
  // closed, and is not traced.
  if (port == index_port_) return index_;
  // A closed pair returns before the register file is touched, so no read hook runs.
  if (port != index_port_ + 1 || (hooks_.open && !hooks_.open())) return 0xFF;
  // The bank is asked for on every access and not remembered, so a change of the chip's bank state
  // applies from the next data access.
  uint16_t bank = hooks_.bank ? hooks_.bank(index_) : 0;
  uint8_t value = registers_.read(bank, index_);
  TraceAccess(trace_, name_, "register read", registers_.home(bank, index_), index_, value);
  return value;
}

void IndexDataPorts::write_byte(uint16_t port, uint8_t value) {
  if (port == index_port_) {
    // The hook sees the whole byte, before masking. When it consumes the byte, the earlier
    // selection stays in place.
    if (hooks_.index_write && hooks_.index_write(value)) return;
    // With index_bits 0x7F, writing 0x8A selects register 0x0A.
    index_ = value & hooks_.index_bits;
    return;
  }
  if (port != index_port_ + 1 || (hooks_.open && !hooks_.open())) return;
  uint16_t bank = hooks_.bank ? hooks_.bank(index_) : 0;
  // Traced before the write, so the event precedes whatever the register's write hook does. The
  // value shown is the byte as sent, which may differ from what the write mask lets through.
  TraceAccess(trace_, name_, "register write", registers_.home(bank, index_), index_, value);
  registers_.write(bank, index_, value);
}

RegisterWindow::RegisterWindow(std::string name, uint16_t base, uint16_t count, RegisterFile& registers,
                               uint16_t bank)
    : name_(std::move(name)), base_(base), count_(count), registers_(registers), bank_(bank) {}

void RegisterWindow::attach(PortSpace& ports, Trace& trace) {
  // Register numbers are 8 bits wide, so more than 256 ports would repeat them. A count of zero
  // would put the last port below the first.
  if (count_ == 0 || count_ > 0x100) throw std::logic_error("a register window has 1 to 256 ports");
  ports.claim(base_, static_cast<uint16_t>(base_ + count_ - 1), this);
  trace_ = &trace;
}

uint32_t RegisterWindow::read(uint16_t port, uint32_t size) {
  return ReadLanes(port, size, [this](uint16_t p) -> uint8_t {
    // Checked per lane, since a wide access can begin inside the window and run past its end. With
    // base 0x0A00 and 256 ports, a 2-byte read at 0x0AFF gets register 0xFF and then all ones.
    if (p < base_ || p - base_ >= count_) return 0xFF;
    uint8_t reg = static_cast<uint8_t>(p - base_);
    uint8_t value = registers_.read(bank_, reg);
    TraceAccess(trace_, name_, "register read", registers_.home(bank_, reg), reg, value);
    return value;
  });
}

void RegisterWindow::write(uint16_t port, uint32_t value, uint32_t size) {
  WriteLanes(port, value, size, [this](uint16_t p, uint8_t b) {
    // Lanes outside the window are dropped one by one; the others still reach their registers.
    if (p < base_ || p - base_ >= count_) return;
    uint8_t reg = static_cast<uint8_t>(p - base_);
    TraceAccess(trace_, name_, "register write", registers_.home(bank_, reg), reg, b);
    registers_.write(bank_, reg, b);
  });
}

}  // namespace vboard
