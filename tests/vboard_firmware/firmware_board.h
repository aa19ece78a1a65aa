// What the firmware-side tests share: a fresh board (the built-in profile with a patch),
// requests to the BIOS services placed in physical memory and raised through HWAX as the
// update library raises them, and a scratch state directory.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/hwax/hwax.h"
#include "platform/vboard/board.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/profile_source.h"
#include "tests/support/scratch_dir.h"

namespace firmware_test {

inline vboard::Board& FreshBoard(const nlohmann::json& patch = nlohmann::json::object()) {
  return vboard::OpenProfile(vboard::DefaultProfileWith(patch), "test profile");
}

// A physically contiguous buffer from the board's pool, mapped.
struct PhysBuffer {
  explicit PhysBuffer(uint32_t size) : size(size) {
    address = AllocatePhysMemory(size, &alloc);
    EXPECT_NE(address, 0u);
    data = static_cast<uint8_t*>(MapPhysToLin(address, size, &map));
    EXPECT_NE(data, nullptr);
  }
  ~PhysBuffer() {
    UnmapPhysicalMemory(map, data);
    FreePhysMemory(alloc);
  }
  void put32(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  uint32_t get32(uint32_t at) const {
    return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t(data[at + 3]) << 24;
  }
  uint32_t size;
  HWAX_PHYS address = 0;
  HWAX_HANDLE alloc = nullptr, map = nullptr;
  uint8_t* data = nullptr;
};

inline void Smi(uint8_t command, uint32_t r1, uint32_t r2 = 0, uint32_t r4 = 0) {
  SetPortValReg(0xB2, command, 1, 0, r1, r2, 0, r4, 0, 0);
}

// The flash service as the library uses it: a parameter block and a 128 KiB data buffer.
class FlashRequests {
 public:
  FlashRequests() : param_(17), data_(0x20000) {}
  void enable() { Smi(0x20, uint32_t(param_.address)); }
  void disable() { Smi(0x24, uint32_t(param_.address)); }
  uint8_t read(uint32_t offset, uint32_t count) { return send(0x21, offset, count); }
  uint8_t erase(uint32_t offset, uint32_t count) { return send(0x22, offset, count); }
  uint8_t write(uint32_t offset, const std::vector<uint8_t>& bytes, uint32_t mark = 0) {
    std::memcpy(data_.data, bytes.data(), bytes.size());
    return send(0x23, offset, uint32_t(bytes.size()), mark);
  }
  uint8_t clear_nv() {
    std::memcpy(data_.data, "ClearNV", 8);
    return send(0x21, 0, 0);
  }
  const uint8_t* data() const { return data_.data; }

 private:
  uint8_t send(uint8_t command, uint32_t offset, uint32_t count, uint32_t mark = 0) {
    param_.put32(0, uint32_t(data_.address));
    param_.put32(4, mark);
    param_.put32(8, offset);
    param_.put32(12, count);
    param_.data[16] = 0xAA;  // the BIOS overwrites it
    Smi(command, uint32_t(param_.address));
    return param_.data[16];
  }
  PhysBuffer param_, data_;
};

// The 16 MiB flash as the window at 0xFF000000 shows it.
inline std::vector<uint8_t> Window() {
  HWAX_HANDLE h = nullptr;
  auto* p = static_cast<uint8_t*>(MapPhysToLin(0xFF000000, 0x1000000, &h));
  EXPECT_NE(p, nullptr);
  std::vector<uint8_t> bytes(p, p + 0x1000000);
  UnmapPhysicalMemory(h, p);
  return bytes;
}

using ScratchDir = boardkit_test::ScratchDir;

}  // namespace firmware_test
