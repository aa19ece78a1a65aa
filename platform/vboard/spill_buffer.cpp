#include "spill_buffer.h"

#include "memfd_holders.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace vboard {

#if defined(__linux__)

namespace {

[[noreturn]] void SpillFail(const char* what) {
  throw std::runtime_error(std::string("spill buffer: ") + what + ": " + std::strerror(errno));
}

// Copies the first `length` bytes of `from` into `to` (both at offset 0): inside the kernel
// where the system can, else through a small buffer on the stack (no allocation, so that
// this also serves the child of a fork). False when the system refuses.
bool CopyFileBytes(int from, int to, uint64_t length) {
  loff_t in = 0, out = 0;
  while (uint64_t(in) < length) {
    ssize_t n = ::copy_file_range(from, &in, to, &out, size_t(length - uint64_t(in)), 0);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  uint8_t piece[16384];
  while (uint64_t(in) < length) {
    size_t want = size_t(std::min<uint64_t>(sizeof piece, length - uint64_t(in)));
    ssize_t got = ::pread(from, piece, want, in);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::pwrite(to, piece + done, size_t(got - done), in + done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
    in += got;
  }
  return true;
}

// Whether a file may grow to `end` bytes under the process's file-size limit (a write past
// it fails, and raises SIGXFSZ, whose default ends the process).
bool FitsFileSizeLimit(uint64_t end) {
  struct rlimit limit;
  return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || end <= limit.rlim_cur;
}

}  // namespace

SpillBuffer::SpillBuffer() {
  fd_ = ::memfd_create("vboard-spill", MFD_CLOEXEC);
  if (fd_ < 0) return;  // the vector takes the bytes
  memfd_holders::Join(this, [](void* buffer) { static_cast<SpillBuffer*>(buffer)->unshare_after_fork(); });
}

SpillBuffer::~SpillBuffer() {
  // Also a buffer that moved to memory in the child of a fork is still listed.
  memfd_holders::Leave(this);
  if (fd_ >= 0) ::close(fd_);
}

void SpillBuffer::write(uint64_t offset, const void* data, size_t length) {
  if (fd_ >= 0 && !FitsFileSizeLimit(offset + length)) to_memory();
  if (fd_ >= 0) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
      ssize_t put = ::pwrite(fd_, p + done, length - done, off_t(offset + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      done += size_t(put);
    }
    if (done == length) {
      size_ = std::max(size_, offset + length);
      return;
    }
    to_memory();  // the system holds no more (a full memory file system, a limit)
  }
  if (offset + length > fallback_.size()) fallback_.resize(size_t(offset + length));
  if (length) std::memcpy(fallback_.data() + offset, data, length);
  size_ = std::max(size_, offset + length);
}

void SpillBuffer::resize(uint64_t size) {
  if (fd_ >= 0 && (!FitsFileSizeLimit(size) || ::ftruncate(fd_, off_t(size)) != 0)) {
    size_ = std::min(size_, size);
    to_memory();
  }
  if (fd_ < 0) fallback_.resize(size_t(size));
  size_ = size;
}

// The bytes move into the vector, for good: the memfd took no more.
void SpillBuffer::to_memory() {
  std::vector<uint8_t> bytes(static_cast<size_t>(size_));
  if (!read(0, bytes.data(), bytes.size())) SpillFail("cannot read");
  fallback_ = std::move(bytes);
  memfd_holders::Leave(this);
  ::close(fd_);
  fd_ = -1;
}

bool SpillBuffer::read(uint64_t offset, void* out, size_t length) const {
  if (offset > size_ || length > size_ - offset) return false;
  if (fd_ < 0) {
    if (length) std::memcpy(out, fallback_.data() + offset, length);
    return true;
  }
  uint8_t* p = static_cast<uint8_t*>(out);
  for (size_t done = 0; done < length;) {
    ssize_t got = ::pread(fd_, p + done, length - done, off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) SpillFail("cannot read");
    done += size_t(got);
  }
  return true;
}

void SpillBuffer::unshare_after_fork() {
  if (fd_ < 0) return;
  int fd = FitsFileSizeLimit(size_) ? ::memfd_create("vboard-spill", MFD_CLOEXEC) : -1;
  if (fd >= 0 && CopyFileBytes(fd_, fd, size_)) {
    ::close(fd_);
    fd_ = fd;
    return;
  }
  if (fd >= 0) ::close(fd);
  // The child's own copy in memory, then; without one it must not write into the parent's.
  fallback_.resize(size_t(size_));
  if (!read(0, fallback_.data(), fallback_.size())) ::_exit(127);
  ::close(fd_);
  fd_ = -1;
}

#elif defined(_WIN32)

// A temporary file that goes when it is closed, read and written at offsets: the system's
// cache holds its pages, outside the process's working set. Where the system gives none or
// stops taking bytes, the vector does.
namespace {

OVERLAPPED SpillAt(uint64_t offset) {
  OVERLAPPED at = {};
  at.Offset = DWORD(offset);
  at.OffsetHigh = DWORD(offset >> 32);
  return at;
}

}  // namespace

SpillBuffer::SpillBuffer() {
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"vbs", 0, name)) return;
  HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DeleteFileW(name);
    return;
  }
  file_ = file;
}

SpillBuffer::~SpillBuffer() {
  if (file_) CloseHandle(file_);
}

void SpillBuffer::write(uint64_t offset, const void* data, size_t length) {
  if (file_) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
      OVERLAPPED at = SpillAt(offset + done);
      DWORD put = 0;
      const DWORD want = DWORD(std::min<size_t>(length - done, 1u << 30));
      if (!WriteFile(file_, p + done, want, &put, &at) || put == 0) break;
      done += put;
    }
    if (done == length) {
      size_ = std::max(size_, offset + length);
      return;
    }
    to_memory();
  }
  if (offset + length > fallback_.size()) fallback_.resize(size_t(offset + length));
  if (length) std::memcpy(fallback_.data() + offset, data, length);
  size_ = std::max(size_, offset + length);
}

void SpillBuffer::resize(uint64_t size) {
  if (file_) {
    LARGE_INTEGER end;
    end.QuadPart = LONGLONG(size);
    if (!SetFilePointerEx(file_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file_)) {
      size_ = std::min(size_, size);
      to_memory();
    }
  }
  if (!file_) fallback_.resize(size_t(size));
  size_ = size;
}

void SpillBuffer::to_memory() {
  std::vector<uint8_t> bytes(static_cast<size_t>(size_));
  if (!read(0, bytes.data(), bytes.size())) throw std::runtime_error("spill buffer: cannot read");
  fallback_ = std::move(bytes);
  CloseHandle(file_);
  file_ = nullptr;
}

bool SpillBuffer::read(uint64_t offset, void* out, size_t length) const {
  if (offset > size_ || length > size_ - offset) return false;
  if (!file_) {
    if (length) std::memcpy(out, fallback_.data() + offset, length);
    return true;
  }
  uint8_t* p = static_cast<uint8_t*>(out);
  for (size_t done = 0; done < length;) {
    OVERLAPPED at = SpillAt(offset + done);
    DWORD got = 0;
    const DWORD want = DWORD(std::min<size_t>(length - done, 1u << 30));
    if (!ReadFile(file_, p + done, want, &got, &at)) throw std::runtime_error("spill buffer: cannot read");
    if (got == 0) {
      std::memset(p + done, 0, length - done);  // a gap past what was written reads as zeros
      break;
    }
    done += got;
  }
  return true;
}

void SpillBuffer::unshare_after_fork() {}

#else

SpillBuffer::SpillBuffer() = default;
SpillBuffer::~SpillBuffer() = default;

void SpillBuffer::write(uint64_t offset, const void* data, size_t length) {
  if (offset + length > fallback_.size()) fallback_.resize(size_t(offset + length));
  if (length) std::memcpy(fallback_.data() + offset, data, length);
  size_ = std::max(size_, offset + length);
}

void SpillBuffer::resize(uint64_t size) {
  fallback_.resize(size_t(size));
  size_ = size;
}

bool SpillBuffer::read(uint64_t offset, void* out, size_t length) const {
  if (offset > size_ || length > size_ - offset) return false;
  if (length) std::memcpy(out, fallback_.data() + offset, length);
  return true;
}

void SpillBuffer::to_memory() {}
void SpillBuffer::unshare_after_fork() {}

#endif

bool SpillBuffer::each_piece(uint64_t offset, uint64_t length,
                             const std::function<void(const uint8_t* data, size_t size)>& piece) const {
  if (offset > size_ || length > size_ - offset) return false;
  if (fd_ < 0 && !file_) {
    for (uint64_t done = 0; done < length; done += kPiece)
      piece(fallback_.data() + offset + done, size_t(std::min<uint64_t>(kPiece, length - done)));
    return true;
  }
  std::vector<uint8_t> scratch(size_t(std::min<uint64_t>(kPiece, length)));
  for (uint64_t done = 0; done < length; done += kPiece) {
    size_t n = size_t(std::min<uint64_t>(kPiece, length - done));
    read(offset + done, scratch.data(), n);
    piece(scratch.data(), n);
  }
  return true;
}

bool SpillBuffer::equals(uint64_t offset, const void* data, size_t length) const {
  const uint8_t* want = static_cast<const uint8_t*>(data);
  bool same = true;
  return each_piece(offset, length, [&](const uint8_t* have, size_t n) {
           if (same && std::memcmp(have, want, n) != 0) same = false;
           want += n;
         }) &&
         same;
}

std::unique_ptr<SpillBuffer> SpillBuffer::copy(uint64_t length) const {
  length = std::min(length, size_);
  auto out = std::make_unique<SpillBuffer>();
#if defined(__linux__)
  if (fd_ >= 0 && out->fd_ >= 0 && FitsFileSizeLimit(length) && CopyFileBytes(fd_, out->fd_, length)) {
    out->size_ = length;
    return out;
  }
#endif
  each_piece(0, length, [&](const uint8_t* data, size_t n) { out->write(out->size(), data, n); });
  return out;
}

}  // namespace vboard
