// Port front ends for a RegisterFile: an index/data port pair and a plain register window.
//
// IndexDataPorts: a write to the index port selects a register, the data port reads and
// writes it (a Super I/O chip at 0x2E/0x2F, a hardware monitor at 0x295/0x296). The device
// supplies the hooks that make the chip its own:
//   - index_write sees every byte written to the index port first and may consume it (the
//     Super I/O's entry and exit key sequences), so it selects no register;
//   - open says whether the data port answers now (config mode); a closed pair reads all
//     ones at the data port and ignores writes to it;
//   - bank gives the bank of a register from the chip's current state (the logical device
//     number, the bank-select register).
// RegisterWindow: port base + R is register R of one bank (a hardware monitor's ports at
// 0x0A00 + R).
//
// Both are byte-wide: a wider access is taken byte by byte, lowest port first, and a byte
// that falls outside the ports claimed reads all ones. Each register access is traced in
// the device's terms ("<name>" "register read" with bank, register and value) after the raw
// driver call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "../bus.h"
#include "register_file.h"

namespace vboard {

class Trace;

struct IndexDataHooks {
  std::function<bool(uint8_t written)> index_write = {};  // true: consumed, no register selected
  std::function<bool()> open = {};                        // default: always open
  std::function<uint16_t(uint8_t reg)> bank = {};         // default: bank 0
  // Bits of an index-port byte that select the register (the CMOS index port's bit 7
  // masks NMIs instead).
  uint8_t index_bits = 0xFF;
};

class IndexDataPorts : public PortHandler {
 public:
  using Hooks = IndexDataHooks;

  // The data port is index_port + 1.
  IndexDataPorts(std::string name, uint16_t index_port, RegisterFile& registers, Hooks hooks = {});
  // Claims both ports and traces into `trace`.
  void attach(PortSpace& ports, Trace& trace);

  uint32_t read(uint16_t port, uint32_t size) override;
  void write(uint16_t port, uint32_t value, uint32_t size) override;

  uint8_t selected() const { return index_; }
  uint16_t index_port() const { return index_port_; }

 private:
  uint8_t read_byte(uint16_t port);
  void write_byte(uint16_t port, uint8_t value);

  std::string name_;
  uint16_t index_port_;
  RegisterFile& registers_;
  Hooks hooks_;
  Trace* trace_ = nullptr;
  uint8_t index_ = 0;
};

class RegisterWindow : public PortHandler {
 public:
  // Ports base .. base + count - 1 are registers 0 .. count - 1 of `bank`.
  RegisterWindow(std::string name, uint16_t base, uint16_t count, RegisterFile& registers, uint16_t bank = 0);
  void attach(PortSpace& ports, Trace& trace);

  uint32_t read(uint16_t port, uint32_t size) override;
  void write(uint16_t port, uint32_t value, uint32_t size) override;

 private:
  std::string name_;
  uint16_t base_;
  uint16_t count_;
  RegisterFile& registers_;
  uint16_t bank_;
  Trace* trace_ = nullptr;
};

}  // namespace vboard
