// The flash chip's SPI command set (spi_flash_bus.h) over the chip's array (spi_flash.h).
#include "spi_flash_bus.h"

#include <algorithm>
#include <cstring>

#include "../board.h"
#include "firmware/flash_layout.h"
#include "spi_flash.h"

namespace vboard {

namespace {

// The status bits a status write may change, per register; the rest are the chip's.
constexpr std::array<uint8_t, 3> kStatusWritable = {0xFC, 0x7B, 0x64};

uint32_t FrameAddress(const uint8_t* bytes) { return uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | bytes[2]; }

}  // namespace

SpiFlashBus::SpiFlashBus(Board& board, SpiFlash& flash, uint32_t jedec_id)
    : board_(board), flash_(flash), jedec_id_(jedec_id), start_ns_(board.clock().now() * 1'000'000),
      now_ns_(start_ns_) {}

const SpiNorCommand* SpiFlashBus::find(uint8_t opcode) const {
  for (const SpiNorCommand& c : kSpiNorCommands)
    if (c.opcode == opcode) return &c;
  return nullptr;
}

uint8_t SpiFlashBus::status(int index) const {
  uint8_t value = status_[size_t(index)];
  if (index == 0) value = uint8_t(value | (busy() ? kStatusBusy : 0) | (write_enabled_ ? kStatusWriteEnable : 0));
  return value;
}

void SpiFlashBus::pass(uint64_t ns) {
  now_ns_ += ns;
  // The board's clock counts whole milliseconds of the chip's time.
  const uint64_t board_ms = now_ns_ / 1'000'000;
  Clock& clock = board_.clock();
  if (board_ms > clock.now()) clock.sleep(uint32_t(std::min<uint64_t>(board_ms - clock.now(), UINT32_MAX)));
}

void SpiFlashBus::start_busy(uint32_t us) {
  busy_until_ns_ = now_ns_ + uint64_t(us) * 1000;
  write_enabled_ = false;
}

// The bytes a command answers, then the line floating high.
void SpiFlashBus::reply(const uint8_t* bytes, size_t count, uint8_t* in, size_t in_length) const {
  for (size_t i = 0; i < in_length; ++i) in[i] = bytes && count ? bytes[i % count] : 0xFF;
}

void SpiFlashBus::read_array(uint32_t address, uint8_t* in, size_t length) const {
  // The address counter wraps at the top of the chip.
  const uint32_t size = flash_.size();
  const uint8_t* cells = flash_.data();
  size_t done = 0;
  address %= size;
  while (done < length) {
    const size_t run = std::min<size_t>(length - done, size - address);
    std::memcpy(in + done, cells + address, run);
    done += run;
    address = 0;
  }
}

// The page buffer takes the data bytes from the address's place in its page on, wrapping at
// the page's end (a later byte for the same place replaces the earlier one); the chip then
// programs the places that were sent, as one or two runs.
void SpiFlashBus::page_program(uint32_t address, const uint8_t* data, size_t length) {
  const uint32_t page = address & ~(kPageSize - 1) & (flash_.size() - 1);
  const uint32_t first = address & (kPageSize - 1);
  std::array<uint8_t, kPageSize> buffer;
  buffer.fill(0xFF);
  for (size_t i = 0; i < length; ++i) buffer[(first + i) % kPageSize] = data[i];
  if (length >= kPageSize) {
    flash_.program(page, buffer.data(), kPageSize);
  } else {
    const uint32_t end = first + uint32_t(length);
    flash_.program(page + first, buffer.data() + first, std::min(end, kPageSize) - first);
    if (end > kPageSize && !board_.halted()) flash_.program(page, buffer.data(), end - kPageSize);
  }
}

void SpiFlashBus::erase(uint32_t address, uint32_t size) {
  const uint32_t base = address & ~(size - 1) & (flash_.size() - 1);
  for (uint32_t at = base; at < base + size && !board_.halted(); at += firmware::kSectorSize) flash_.erase_sector(at);
}

void SpiFlashBus::write_status(int first, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length && first + i < status_.size(); ++i) {
    const uint8_t mask = kStatusWritable[first + i];
    status_[first + i] = uint8_t((status_[first + i] & ~mask) | (data[i] & mask));
  }
}

void SpiFlashBus::transfer(const uint8_t* out, size_t out_length, uint8_t* in, size_t in_length) {
  if (out_length == 0) return reply(nullptr, 0, in, in_length);
  const SpiNorCommand* command = find(out[0]);
  // A halted board has no power on the chip; a busy chip answers only its status.
  const bool status_read = command && command->op == SpiNorOp::kReadStatus;
  if (!command || board_.halted() || (busy() && !status_read)) return reply(nullptr, 0, in, in_length);
  const size_t header = 1u + command->address_bytes + command->dummy_bytes;
  if (out_length < header) return reply(nullptr, 0, in, in_length);
  const uint32_t address = command->address_bytes ? FrameAddress(out + 1) : 0;
  const uint8_t* payload = out + header;
  const size_t payload_length = out_length - header;

  switch (command->op) {
    case SpiNorOp::kReadId: {
      const uint8_t id[] = {uint8_t(jedec_id_ >> 16), uint8_t(jedec_id_ >> 8), uint8_t(jedec_id_)};
      return reply(id, 3, in, in_length);
    }
    case SpiNorOp::kReadSignature: {
      // The electronic signature is the capacity byte's code less one (0x17 for 128 Mbit).
      const uint8_t signature = uint8_t(jedec_id_ - 1);
      return reply(&signature, 1, in, in_length);
    }
    case SpiNorOp::kReadMfrDevice: {
      // Manufacturer then device; address bit 0 swaps them.
      const uint8_t ids[] = {uint8_t(jedec_id_ >> 16), uint8_t(jedec_id_ - 1)};
      const uint8_t swapped[] = {ids[1], ids[0]};
      return reply(address & 1 ? swapped : ids, 2, in, in_length);
    }
    case SpiNorOp::kReadStatus: {
      const uint8_t value = status(command->status_index);
      reply(&value, 1, in, in_length);
      // The host polls until the operation ends; on the real part that takes its time.
      if (busy()) pass(busy_until_ns_ - now_ns_);
      return;
    }
    case SpiNorOp::kWriteEnable:
      write_enabled_ = true;
      return reply(nullptr, 0, in, in_length);
    case SpiNorOp::kWriteDisable:
      write_enabled_ = false;
      return reply(nullptr, 0, in, in_length);
    case SpiNorOp::kRead:
      if (in_length) read_array(address + uint32_t(payload_length), in, in_length);
      return;
    case SpiNorOp::kWriteStatus: {
      reply(nullptr, 0, in, in_length);
      const size_t limit = command->status_index == 0 ? 2 : 1;
      if (!write_enabled_ || payload_length == 0 || payload_length > limit) return;
      write_status(command->status_index, payload, payload_length);
      return start_busy(kSpiNorTiming.status_write_us);
    }
    case SpiNorOp::kPageProgram:
      reply(nullptr, 0, in, in_length);
      if (!write_enabled_ || payload_length == 0) return;
      page_program(address, payload, payload_length);
      return start_busy(kSpiNorTiming.page_program_us);
    case SpiNorOp::kErase: {
      reply(nullptr, 0, in, in_length);
      // The chip erases only when chip select rises right after the address.
      if (!write_enabled_ || payload_length != 0 || in_length != 0) return;
      erase(address, command->erase_size);
      const uint32_t us = command->erase_size == 0x1000   ? kSpiNorTiming.sector_erase_us
                          : command->erase_size == 0x8000 ? kSpiNorTiming.block32_erase_us
                                                          : kSpiNorTiming.block64_erase_us;
      return start_busy(us);
    }
    case SpiNorOp::kChipErase:
      reply(nullptr, 0, in, in_length);
      if (!write_enabled_ || payload_length != 0 || in_length != 0) return;
      erase(0, flash_.size());
      return start_busy(kSpiNorTiming.chip_erase_us);
  }
}

}  // namespace vboard
