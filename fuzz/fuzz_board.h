// What the fuzz harnesses share: one quiet in-memory board per process, and the checks every
// input ends with.
//
// A harness opens its board once (building one costs far more than an input) and puts back
// what an input changed. The trace is off: a long run would fill it.
#pragma once

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/vboard/board.h"

namespace fuzzsupport {

// The built-in profile with `patch` merged in (RFC 7396), opened as the current board.
vboard::Board& OpenQuietBoard(const nlohmann::json& patch = nlohmann::json::object());

// Stops the run (abort, so libFuzzer keeps the input) when the board holds more open
// mappings than `allowed`, or any unmap or free error.
void RequireReleased(vboard::Board& board, size_t allowed, const char* after);

// Little-endian reads from the input that give 0 past its end, so every input is usable.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return uint16_t(u8() | u8() << 8); }
  uint32_t u32() { return u16() | uint32_t(u16()) << 16; }
  // The next `n` bytes (fewer at the end); advances past them.
  const uint8_t* bytes(size_t n, size_t* got) {
    *got = n < size_ - at_ ? n : size_ - at_;
    const uint8_t* p = data_ + at_;
    at_ += *got;
    return p;
  }
  size_t left() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzzsupport
