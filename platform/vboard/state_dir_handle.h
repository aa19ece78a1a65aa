// A board's state directory opened once, its entries reached by names relative to it
// ("flash.bin", "files/x", ".txn-1-2/files/x") without following a symbolic link on the way.
//
// Recovery and commit work through it, so that a link planted in the directory (a staging
// folder, files/, a target or a patch file that points elsewhere) can lead no read, write,
// rename or removal outside the board: a link is seen as a link, and a folder on the way
// that is one stops the step. The directory itself may be a link; what lies inside it is
// taken as it stands. On Linux every step is an openat, renameat, unlinkat or mkdirat from
// the folder's own descriptor with O_NOFOLLOW; on Windows the names are paths, each part
// looked at without following it first.
//
// Failures return false (or nothing) with errno set, so the caller names the file and the
// system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#if defined(_WIN32)
#include <cstdio>
#endif

namespace vboard {

enum class EntryKind { kMissing, kFile, kFolder, kLink, kOther };

struct EntryInfo {
  EntryKind kind = EntryKind::kMissing;
  // The name as far as the part that made it what it is: "files" for "files/x" when files
  // is a link, else the whole name.
  std::string at;
  uint64_t size = 0;   // a file's
  uint64_t links = 0;  // a file's hard links
};

// "a symbolic link", "a directory", "not a regular file" (a FIFO, a device...), "missing".
const char* KindText(EntryKind kind);

// An open regular file of the state.
class StateFile {
 public:
  StateFile() = default;
  ~StateFile();
  StateFile(StateFile&& other) noexcept;
  StateFile& operator=(StateFile&& other) noexcept;
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  uint64_t size() const;
  uint64_t links() const;
  // Exactly `n` bytes at `offset`, or false.
  bool read_at(uint64_t offset, void* out, size_t n) const;
  bool write_at(uint64_t offset, const void* data, size_t n);
  bool sync();
  bool close();  // false when the last writes failed

 private:
  friend class StateDirHandle;
#if defined(_WIN32)
  std::FILE* file_ = nullptr;
  uint64_t links_ = 1;
#else
  int fd_ = -1;
#endif
};

class StateDirHandle {
 public:
  // Throws std::runtime_error naming DIR when it cannot be opened.
  explicit StateDirHandle(std::filesystem::path dir);
  ~StateDirHandle();
  StateDirHandle(const StateDirHandle&) = delete;
  StateDirHandle& operator=(const StateDirHandle&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path path_of(const std::string& name) const { return dir_ / name; }

  EntryInfo look(const std::string& name) const;
  // An existing regular file (never a FIFO: opening one does not wait for a writer).
  std::optional<StateFile> open_file(const std::string& name, bool write) const;
  // A new regular file; fails when anything stands at the name.
  std::optional<StateFile> create_file(const std::string& name) const;
  bool rename(const std::string& from, const std::string& to) const;
  // Removes a file, or a link itself (never what it points to).
  bool remove_file(const std::string& name) const;
  bool remove_empty_folder(const std::string& name) const;
  // Removes whatever stands at the name: a folder with all in it, a link, a file. Links
  // inside are removed, never followed.
  bool remove_tree(const std::string& name) const;
  bool make_folder(const std::string& name) const;
  // Makes the folder's entries durable ("" for the directory itself).
  void sync_folder(const std::string& name) const;

 private:
  std::filesystem::path dir_;
#if !defined(_WIN32)
  int fd_ = -1;
#endif
};

}  // namespace vboard
