// A block of the board's memory that can be mapped a second time without a copy: the cells
// of the flash chip. The owner reads and writes data(); alias() hands out a copy-on-write
// view of a range, whose reads show the bytes as they are (also when the owner changes them
// later) and whose writes stay in the view, so a write through a read-only window never
// reaches the bytes behind it. On Linux the bytes live in one memfd, mapped shared for the
// owner and privately for each alias; on Windows in a section of the paging file, viewed
// writable by the owner and copy-on-write by each alias; where neither is available alias()
// answers nothing and the caller copies. A forked child gets its own copy of the bytes at the fork (its
// writes never reach the parent's board, nor the parent's its), as with ordinary memory;
// aliases open at the fork follow the child's copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace vboard {

class AliasedBytes {
 public:
  explicit AliasedBytes(size_t size);  // zero-filled
  ~AliasedBytes();
  AliasedBytes(const AliasedBytes&) = delete;
  AliasedBytes& operator=(const AliasedBytes&) = delete;

  // Copies `length` bytes into [offset, ...) past the owner's mapping (into the memfd
  // itself), so that the owner's pages are made only when the owner touches them: bytes
  // read only through aliases count once in the process's resident memory, not twice.
  // False when the range is outside or the system refuses the write.
  bool store(uint64_t offset, const uint8_t* bytes, size_t length);
  // The same for all size() bytes, from the start of an open file: the kernel copies them
  // from the file's pages into the memfd, without a pass through this process's memory.
  // False when the file is shorter or cannot be read.
  bool store_file(std::FILE* file);

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // A copy-on-write view of [offset, offset+length): `pointer` is the first byte; the view
  // goes away with the last copy of `keep`. Null when the range is outside or the system has
  // no such mappings.
  struct Alias {
    uint8_t* pointer = nullptr;
    std::shared_ptr<void> keep;
  };
  Alias alias(uint64_t offset, uint64_t length) const;

 private:
  struct Mapped;  // one alias's mapping, for the fork
  void unshare_after_fork();

  int fd_ = -1;
  void* section_ = nullptr;  // Windows: the section's handle
  mutable std::vector<Mapped*> aliases_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::vector<uint8_t> fallback_;  // without a memfd
};

}  // namespace vboard
