// A growable byte buffer kept out of the process's resident memory: the firmware's copy of a
// 16 MiB capsule, which is written once in chunks and then read through in pieces. On Linux
// the bytes live in a memfd that is never mapped, written with pwrite and read with pread
// (pages of a file nobody maps do not count in the resident set); on Windows in a temporary
// file that goes when it is closed, read and written at offsets; elsewhere, and where the
// system takes no more (a file-size limit, a full memory file system), they live in an
// ordinary vector. Reads go through a caller's buffer or each_piece(), never the whole at
// once. A copy is taken inside the kernel where it can be. A forked child gets its own copy
// of the bytes at the fork, as with ordinary memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vboard {

class SpillBuffer {
 public:
  // The largest piece each_piece() hands out.
  static constexpr size_t kPiece = 0x10000;

  SpillBuffer();
  ~SpillBuffer();
  SpillBuffer(const SpillBuffer&) = delete;
  SpillBuffer& operator=(const SpillBuffer&) = delete;

  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Writes `length` bytes at `offset`, growing the buffer to offset+length when they run past
  // its end (a gap reads as zeros). Throws std::runtime_error when the system refuses.
  void write(uint64_t offset, const void* data, size_t length);
  // Shrinks (or zero-extends) the buffer to `size` bytes.
  void resize(uint64_t size);
  // Reads [offset, offset+length) into `out`; false (nothing promised of `out`) when the
  // range runs past the end.
  bool read(uint64_t offset, void* out, size_t length) const;
  // Hands [offset, offset+length) to `piece` in order, at most kPiece bytes at a time; false
  // when the range runs past the end (then nothing was handed out).
  bool each_piece(uint64_t offset, uint64_t length,
                  const std::function<void(const uint8_t* data, size_t size)>& piece) const;
  // Whether [offset, offset+length) holds exactly `data`.
  bool equals(uint64_t offset, const void* data, size_t length) const;
  // A new buffer holding the first `length` bytes of this one (all of them by default).
  std::unique_ptr<SpillBuffer> copy(uint64_t length = UINT64_MAX) const;

 private:
  void to_memory();
  void unshare_after_fork();

  uint64_t size_ = 0;
  int fd_ = -1;                    // the memfd, or -1 without one
  void* file_ = nullptr;           // Windows: the temporary file, or null without one
  std::vector<uint8_t> fallback_;  // the bytes, without a memfd
};

}  // namespace vboard
