// Entries of a state directory reached without following links (state_dir_handle.h).
#include "state_dir_handle.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace vboard {

const char* KindText(EntryKind kind) {
  switch (kind) {
    case EntryKind::kMissing: return "missing";
    case EntryKind::kFile: return "a regular file";
    case EntryKind::kFolder: return "a directory";
    case EntryKind::kLink: return "a symbolic link";
    // kOther shares the last return with a value outside the enum, so a text comes back on either
    // path.
    case EntryKind::kOther: break;
  }
  return "not a regular file";
}

namespace {

// Splits at '/': "files/x" gives "files" and "x", "flash.bin" gives itself. The list is never
// empty, since even "" gives one empty part, and ParentOf relies on that when it takes back().
std::vector<std::string> Parts(const std::string& name) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t slash; (slash = name.find('/', from)) != std::string::npos; from = slash + 1)
    parts.push_back(name.substr(from, slash - from));
  parts.push_back(name.substr(from));
  return parts;
}

}  // namespace

#if !defined(_WIN32)

namespace {

// `st` must come from a stat that does not follow links; one that does describes the target, and
// kLink could not come out.
EntryKind KindOf(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return EntryKind::kLink;
  if (S_ISREG(st.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(st.st_mode)) return EntryKind::kFolder;
  return EntryKind::kOther;
}

// A descriptor closed with its holder unless it is the directory's own.
struct Fd {
  int fd = -1;
  bool owned = false;
  Fd(int f, bool own) : fd(f), owned(own) {}
  // The source is left at -1 and not owned, so its destructor closes nothing and a descriptor is
  // closed once.
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)), owned(std::exchange(other.owned, false)) {}
  // Swapping closes nothing here: the descriptor held before moves into `other` and is closed by
  // its destructor if it was owned.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd, other.fd);
    std::swap(owned, other.owned);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (owned && fd >= 0) ::close(fd);
  }
};

// `part` must be a single component, because O_NOFOLLOW guards only the last one of a path. A link
// or anything else that is not a folder makes the open fail.
int OpenFolderAt(int at, const std::string& part) {
  return ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder that holds NAME's last part, opened from ROOT without following a link; fd -1
// (errno set) when a part on the way is not a real folder. `leaf` gets the last part.
Fd ParentOf(int root, const std::string& name, std::string& leaf) {
  std::vector<std::string> parts = Parts(name);
  leaf = parts.back();
  // The root is borrowed, not owned: for a name without '/' it is returned as it is, and closing
  // it here would take the handle's own descriptor away.
  Fd at{root, false};
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next{OpenFolderAt(at.fd, parts[i]), true};
    if (next.fd < 0) return next;
    // After the swap `next` holds the folder above and closes it at the end of this pass. For
    // ".txn-1-2/files/x" the passes open ".txn-1-2" from the root, then "files" from that, and "x"
    // stays as the leaf.
    std::swap(at, next);
  }
  return at;
}

// Removes depth first, as a folder must be empty before it can go. An entry already gone counts as
// removed, so a removal cut short can be run again and still succeed.
bool RemoveTreeAt(int at, const std::string& name) {
  struct stat st;
  if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  // The stat above did not follow links, so a link to a folder lands here and only the link itself
  // is unlinked.
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(at, name.c_str(), 0) == 0 || errno == ENOENT;
  const int fd = OpenFolderAt(at, name);
  if (fd < 0) return false;
  // On success the stream takes over `fd`, and closedir closes it; only when this fails must it be
  // closed by hand.
  DIR* folder = ::fdopendir(fd);
  if (!folder) {
    ::close(fd);
    return false;
  }
  // The names are gathered before anything is removed, so the removals cannot disturb the readdir
  // walk.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string n = entry->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  bool ok = true;
  // The call stands before `ok`, so && does not skip the remaining entries once one has failed.
  for (const std::string& n : names) ok = RemoveTreeAt(::dirfd(folder), n) && ok;
  ::closedir(folder);
  return ::unlinkat(at, name.c_str(), AT_REMOVEDIR) == 0 && ok;
}

}  // namespace

StateFile::~StateFile() {
  if (fd_ >= 0) ::close(fd_);
}

StateFile::StateFile(StateFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StateFile& StateFile::operator=(StateFile&& other) noexcept {
  std::swap(fd_, other.fd_);
  return *this;
}

// A failed fstat gives 0, the same answer as an empty file.
uint64_t StateFile::size() const {
  struct stat st;
  return ::fstat(fd_, &st) == 0 ? uint64_t(st.st_size) : 0;
}

uint64_t StateFile::links() const {
  struct stat st;
  return ::fstat(fd_, &st) == 0 ? uint64_t(st.st_nlink) : 0;
}

// pread may give fewer bytes than asked, so the loop goes on from where it stopped: of 10 bytes, 6
// may come first and then 4 at offset + 6. After false, `out` may be partly filled.
bool StateFile::read_at(uint64_t offset, void* out, size_t n) const {
  auto* p = static_cast<char*>(out);
  while (n != 0) {
    const ssize_t got = ::pread(fd_, p, n, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // End of file is no error to pread and sets no errno, so EIO is put there for the caller's
      // message.
      if (got == 0) errno = EIO;
      return false;
    }
    p += got;
    offset += uint64_t(got);
    n -= size_t(got);
  }
  return true;
}

// Loops over short writes as read_at does. After false, some of the bytes may already be in the
// file.
bool StateFile::write_at(uint64_t offset, const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n != 0) {
    const ssize_t put = ::pwrite(fd_, p, n, off_t(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    p += put;
    offset += uint64_t(put);
    n -= size_t(put);
  }
  return true;
}

bool StateFile::sync() { return ::fsync(fd_) == 0; }

bool StateFile::close() {
  // The member is cleared before the close, so neither the destructor nor a second call closes the
  // same number again, which by then may belong to another file. A second call returns true.
  const int fd = std::exchange(fd_, -1);
  return fd < 0 || ::close(fd) == 0;
}

StateDirHandle::StateDirHandle(fs::path dir) : dir_(std::move(dir)) {
  // Unlike OpenFolderAt this follows a link, as the directory itself may be one. Later steps start
  // from this descriptor, so they stay in the same directory even if its path is renamed.
  fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error(dir_.string() + ": cannot open: " + std::strerror(errno));
}

StateDirHandle::~StateDirHandle() {
  if (fd_ >= 0) ::close(fd_);
}

// Walks the name part by part and stops at the first one that decides the answer. With "files" a
// link, "files/x" returns kLink with `at` "files", and "x" is not looked at.
EntryInfo StateDirHandle::look(const std::string& name) const {
  EntryInfo info;
  std::vector<std::string> parts = Parts(name);
  Fd at{fd_, false};
  for (size_t i = 0; i < parts.size(); ++i) {
    info.at += (i ? "/" : "") + parts[i];
    struct stat st;
    if (::fstatat(at.fd, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Only a plain absence is kMissing. Another failure, such as a refused permission, becomes
      // kOther, so the entry is not taken for one that is not there.
      info.kind = errno == ENOENT || errno == ENOTDIR ? EntryKind::kMissing : EntryKind::kOther;
      return info;
    }
    info.kind = KindOf(st);
    if (i + 1 == parts.size()) {
      info.size = uint64_t(st.st_size);
      info.links = uint64_t(st.st_nlink);
      return info;
    }
    if (info.kind != EntryKind::kFolder) return info;
    // The folder may have changed since the stat; a link now in its place fails to open and is
    // reported as kOther.
    Fd next{OpenFolderAt(at.fd, parts[i]), true};
    if (next.fd < 0) {
      info.kind = EntryKind::kOther;
      return info;
    }
    std::swap(at, next);
  }
  return info;
}

std::optional<StateFile> StateDirHandle::open_file(const std::string& name, bool write) const {
  std::string leaf;
  Fd parent = ParentOf(fd_, name, leaf);
  if (parent.fd < 0) return std::nullopt;
  // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer; a link as
  // the last part fails through O_NOFOLLOW.
  const int fd = ::openat(parent.fd, leaf.c_str(),
                          (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  // The type is checked on the open descriptor, so the file checked is the very one that will be
  // read or written.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return std::nullopt;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  StateFile file;
  file.fd_ = fd;
  return file;
}

std::optional<StateFile> StateDirHandle::create_file(const std::string& name) const {
  std::string leaf;
  Fd parent = ParentOf(fd_, name, leaf);
  if (parent.fd < 0) return std::nullopt;
  // With O_EXCL an existing entry, even a link that leads nowhere, fails with EEXIST.
  const int fd = ::openat(parent.fd, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  StateFile file;
  file.fd_ = fd;
  return file;
}

// Each side gets its own parent, so a file can move between folders, as from ".txn-1-2/files/x" to
// "files/x". A file or link standing at `to` is replaced in one step, the link without being
// followed.
bool StateDirHandle::rename(const std::string& from, const std::string& to) const {
  std::string from_leaf, to_leaf;
  Fd from_parent = ParentOf(fd_, from, from_leaf);
  if (from_parent.fd < 0) return false;
  Fd to_parent = ParentOf(fd_, to, to_leaf);
  if (to_parent.fd < 0) return false;
  return ::renameat(from_parent.fd, from_leaf.c_str(), to_parent.fd, to_leaf.c_str()) == 0;
}

bool StateDirHandle::remove_file(const std::string& name) const {
  std::string leaf;
  Fd parent = ParentOf(fd_, name, leaf);
  return parent.fd >= 0 && ::unlinkat(parent.fd, leaf.c_str(), 0) == 0;
}

bool StateDirHandle::remove_empty_folder(const std::string& name) const {
  std::string leaf;
  Fd parent = ParentOf(fd_, name, leaf);
  return parent.fd >= 0 && ::unlinkat(parent.fd, leaf.c_str(), AT_REMOVEDIR) == 0;
}

// True when the last part is already gone, but false when a folder on the way is missing.
bool StateDirHandle::remove_tree(const std::string& name) const {
  std::string leaf;
  Fd parent = ParentOf(fd_, name, leaf);
  return parent.fd >= 0 && RemoveTreeAt(parent.fd, leaf);
}

// Makes only the last part; the folders above it must exist, and an existing entry gives false.
bool StateDirHandle::make_folder(const std::string& name) const {
  std::string leaf;
  Fd parent = ParentOf(fd_, name, leaf);
  return parent.fd >= 0 && ::mkdirat(parent.fd, leaf.c_str(), 0777) == 0;
}

// A rename or a new entry is durable only once its folder is synced, so this belongs after such
// steps. It reports no failure.
void StateDirHandle::sync_folder(const std::string& name) const {
  if (name.empty()) {
    ::fsync(fd_);
    return;
  }
  std::string leaf;
  Fd parent = ParentOf(fd_, name, leaf);
  if (parent.fd < 0) return;
  Fd folder{OpenFolderAt(parent.fd, leaf), true};
  if (folder.fd >= 0) ::fsync(folder.fd);
}

#else  // Windows: paths, each part looked at without following it.

namespace {

EntryKind KindOf(const fs::file_status& status) {
  if (fs::is_symlink(status)) return EntryKind::kLink;
  if (fs::is_regular_file(status)) return EntryKind::kFile;
  if (fs::is_directory(status)) return EntryKind::kFolder;
  if (!fs::exists(status)) return EntryKind::kMissing;
  return EntryKind::kOther;
}

// Callers read the reason from errno. Only generic codes are errno values; a Windows system code
// has other numbers, so it becomes EIO.
bool Failed(const std::error_code& ec) {
  if (!ec) return false;
  errno = ec.category() == std::generic_category() ? ec.value() : EIO;
  return true;
}

}  // namespace

StateFile::~StateFile() {
  if (file_) std::fclose(file_);
}

StateFile::StateFile(StateFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), links_(other.links_) {}

StateFile& StateFile::operator=(StateFile&& other) noexcept {
  std::swap(file_, other.file_);
  links_ = other.links_;
  return *this;
}

// Measures by seeking to the end, then puts the position back.
uint64_t StateFile::size() const {
  const long long at = _ftelli64(file_);
  _fseeki64(file_, 0, SEEK_END);
  const long long end = _ftelli64(file_);
  _fseeki64(file_, at, SEEK_SET);
  return end < 0 ? 0 : uint64_t(end);
}

// The count look() found when open_file ran; a file from create_file keeps the default of 1.
uint64_t StateFile::links() const { return links_; }

bool StateFile::read_at(uint64_t offset, void* out, size_t n) const {
  if (_fseeki64(file_, (long long)offset, SEEK_SET) != 0) return false;
  if (std::fread(out, 1, n, file_) == n) return true;
  errno = EIO;
  return false;
}

bool StateFile::write_at(uint64_t offset, const void* data, size_t n) {
  if (_fseeki64(file_, (long long)offset, SEEK_SET) != 0) return false;
  if (std::fwrite(data, 1, n, file_) == n) return true;
  if (!errno) errno = EIO;
  return false;
}

// Written bytes may still sit in the stream's buffer, so a failed write can first show here or in
// close().
bool StateFile::sync() { return std::fflush(file_) == 0; }

bool StateFile::close() {
  std::FILE* f = std::exchange(file_, nullptr);
  return !f || std::fclose(f) == 0;
}

StateDirHandle::StateDirHandle(fs::path dir) : dir_(std::move(dir)) {
  std::error_code ec;
  if (!fs::is_directory(dir_, ec)) throw std::runtime_error(dir_.string() + ": cannot open: not a directory");
}

StateDirHandle::~StateDirHandle() = default;

EntryInfo StateDirHandle::look(const std::string& name) const {
  EntryInfo info;
  fs::path at = dir_;
  std::vector<std::string> parts = Parts(name);
  for (size_t i = 0; i < parts.size(); ++i) {
    info.at += (i ? "/" : "") + parts[i];
    // A part is appended only after the ones before it proved to be real folders, and
    // symlink_status does not follow the last one.
    at /= parts[i];
    std::error_code ec;
    info.kind = KindOf(fs::symlink_status(at, ec));
    if (i + 1 == parts.size()) {
      if (info.kind == EntryKind::kFile) {
        info.size = fs::file_size(at, ec);
        info.links = fs::hard_link_count(at, ec);
      }
      return info;
    }
    if (info.kind != EntryKind::kFolder) return info;
  }
  return info;
}

std::optional<StateFile> StateDirHandle::open_file(const std::string& name, bool write) const {
  // _wfopen would follow a link, so the kind is settled first.
  const EntryInfo info = look(name);
  if (info.kind != EntryKind::kFile) {
    errno = info.kind == EntryKind::kMissing ? ENOENT : EINVAL;
    return std::nullopt;
  }
  std::FILE* f = _wfopen(path_of(name).wstring().c_str(), write ? L"r+b" : L"rb");
  if (!f) return std::nullopt;
  StateFile file;
  file.file_ = f;
  file.links_ = info.links;
  return file;
}

std::optional<StateFile> StateDirHandle::create_file(const std::string& name) const {
  // "w+b" empties an existing file, so the name must be free before the open.
  if (look(name).kind != EntryKind::kMissing) {
    errno = EEXIST;
    return std::nullopt;
  }
  std::FILE* f = _wfopen(path_of(name).wstring().c_str(), L"w+b");
  if (!f) return std::nullopt;
  StateFile file;
  file.file_ = f;
  return file;
}

bool StateDirHandle::rename(const std::string& from, const std::string& to) const {
  std::error_code ec;
  fs::rename(path_of(from), path_of(to), ec);
  return !Failed(ec);
}

bool StateDirHandle::remove_file(const std::string& name) const {
  std::error_code ec;
  return fs::remove(path_of(name), ec) && !Failed(ec);
}

bool StateDirHandle::remove_empty_folder(const std::string& name) const {
  std::error_code ec;
  return fs::remove(path_of(name), ec) && !Failed(ec);
}

bool StateDirHandle::remove_tree(const std::string& name) const {
  std::error_code ec;
  // A missing entry is no error to remove_all, so this returns true for it; links inside are
  // removed, not followed.
  fs::remove_all(path_of(name), ec);
  return !Failed(ec);
}

bool StateDirHandle::make_folder(const std::string& name) const {
  std::error_code ec;
  return fs::create_directory(path_of(name), ec) && !Failed(ec);
}

void StateDirHandle::sync_folder(const std::string&) const {}

#endif

}  // namespace vboard
