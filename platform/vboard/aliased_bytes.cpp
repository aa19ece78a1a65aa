#include "aliased_bytes.h"

#include "memfd_holders.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace vboard {

struct AliasedBytes::Mapped {
  void* base;
  size_t span;
  uint64_t start;  // offset of `base` in the bytes
};

AliasedBytes::AliasedBytes(size_t size) : size_(size) {
#if defined(__linux__)
  fd_ = ::memfd_create("vboard-cells", MFD_CLOEXEC);
  if (fd_ >= 0 && size != 0 && ::ftruncate(fd_, off_t(size)) == 0) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p != MAP_FAILED) {
      data_ = static_cast<uint8_t*>(p);
      memfd_holders::Join(this, [](void* bytes) { static_cast<AliasedBytes*>(bytes)->unshare_after_fork(); });
      return;
    }
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
#elif defined(_WIN32)
  // A section in the paging file: the owner's view writable, each alias a copy-on-write view.
  section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, DWORD(uint64_t(size) >> 32),
                                DWORD(size), nullptr);
  if (section_ && size != 0) {
    if (void* p = MapViewOfFile(section_, FILE_MAP_WRITE, 0, 0, size)) {
      data_ = static_cast<uint8_t*>(p);
      return;
    }
  }
  if (section_) CloseHandle(section_);
  section_ = nullptr;
#endif
  fallback_.assign(size, 0);
  data_ = fallback_.data();
}

AliasedBytes::~AliasedBytes() {
#if defined(__linux__)
  if (fd_ >= 0) {
    memfd_holders::Leave(this);
    ::munmap(data_, size_);
    ::close(fd_);
  }
#elif defined(_WIN32)
  if (section_) {
    UnmapViewOfFile(data_);
    CloseHandle(section_);
  }
#endif
}

bool AliasedBytes::store(uint64_t offset, const uint8_t* bytes, size_t length) {
  if (offset > size_ || length > size_ - offset) return false;
#if defined(__linux__)
  if (fd_ >= 0) {
    while (length != 0) {
      const ssize_t n = ::pwrite(fd_, bytes, length, off_t(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes += n;
      offset += uint64_t(n);
      length -= size_t(n);
    }
    return true;
  }
#endif
  std::copy_n(bytes, length, data_ + offset);
  return true;
}

bool AliasedBytes::store_file(std::FILE* file) {
  uint64_t at = 0;
#if defined(__linux__)
  if (fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0) {
    const int fd = ::fileno(file);
    off_t from = 0;
    while (uint64_t(from) < size_) {
      const ssize_t n = ::sendfile(fd_, fd, &from, size_ - size_t(from));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
    }
    at = uint64_t(from);
    if (at == size_) return true;
    if (std::fseek(file, long(at), SEEK_SET) != 0) return false;
  }
#endif
  // Where the kernel cannot copy: through a buffer, from where it stopped.
  std::vector<uint8_t> piece(size_t(1) << 20);
  while (at < size_) {
    const size_t want = size_t(std::min<uint64_t>(piece.size(), size_ - at));
    const size_t got = std::fread(piece.data(), 1, want, file);
    if (got != want || !store(at, piece.data(), got)) return false;
    at += got;
  }
  return true;
}

AliasedBytes::Alias AliasedBytes::alias(uint64_t offset, uint64_t length) const {
  Alias a;
#if defined(__linux__)
  if (fd_ < 0 || length == 0 || offset > size_ || length > size_ - offset) return a;
  const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
  const uint64_t start = offset & ~(page - 1);
  const size_t span = size_t(offset + length - start);
  void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd_, off_t(start));
  if (p == MAP_FAILED) return a;
  a.pointer = static_cast<uint8_t*>(p) + (offset - start);
  Mapped* mapped = new Mapped{p, span, start};
  {
    std::lock_guard<std::mutex> hold(memfd_holders::Lock());
    aliases_.push_back(mapped);
  }
  // A mapping may outlive the bytes (a board taken down with mappings open): the alias
  // stays readable until it goes, and leaves the list only of bytes that still exist.
  const AliasedBytes* owner = this;
  a.keep = std::shared_ptr<void>(p, [owner, mapped](void*) {
    {
      std::lock_guard<std::mutex> hold(memfd_holders::Lock());
      if (memfd_holders::Listed(owner)) {
        auto& list = owner->aliases_;
        list.erase(std::remove(list.begin(), list.end(), mapped), list.end());
      }
    }
    ::munmap(mapped->base, mapped->span);
    delete mapped;
  });
#elif defined(_WIN32)
  if (!section_ || length == 0 || offset > size_ || length > size_ - offset) return a;
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const uint64_t granularity = system.dwAllocationGranularity;
  const uint64_t start = offset & ~(granularity - 1);
  const size_t span = size_t(offset + length - start);
  void* p = MapViewOfFile(section_, FILE_MAP_COPY, DWORD(start >> 32), DWORD(start), span);
  if (!p) return a;
  a.pointer = static_cast<uint8_t*>(p) + (offset - start);
  a.keep = std::shared_ptr<void>(p, [](void* view) { UnmapViewOfFile(view); });
#else
  (void)offset;
  (void)length;
#endif
  return a;
}

#if defined(__linux__)
// In the child of a fork: the bytes move to a memfd of the child's own, at the same
// addresses, so that neither process sees the other's writes.
void AliasedBytes::unshare_after_fork() {
  int fd = ::memfd_create("vboard-cells", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, off_t(size_)) != 0 || ::write(fd, data_, size_) != ssize_t(size_)) {
    // Without a copy of its own the child must not write into the parent's board.
    ::_exit(127);
  }
  ::mmap(data_, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
  for (Mapped* m : aliases_)
    ::mmap(m->base, m->span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, off_t(m->start));
  ::close(fd_);
  fd_ = fd;
}
#else
void AliasedBytes::unshare_after_fork() {}
#endif

}  // namespace vboard
