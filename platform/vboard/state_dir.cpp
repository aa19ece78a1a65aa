// State directories: first use, open, init and reset; atomic file writes.
#include "state_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>

#if !defined(_WIN32)
#include <signal.h>
#include <unistd.h>  // fsync
#endif

#include "board.h"
#include "current_board.h"
#include "file_io.h"
#include "profile_source.h"
#include "state_lock.h"
#include "state_transaction.h"

namespace fs = std::filesystem;

namespace vboard {

namespace {

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Missing, or holding nothing but our own bookkeeping (a lock, an interrupted save).
bool IsEmptyOrMissing(const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) return true;
  if (!fs::is_directory(dir, ec)) return false;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (!IsBookkeeping(entry.path().filename().string())) return false;
  return true;
}

// A directory we may write a board into: missing, empty, or already a board. Before the lock
// is taken a board whose commit record is still being carried out (its profile.json may not
// be in place yet) counts as a board; the check is made again once the record is done.
enum class Check { kBeforeRecovery, kAfterRecovery };

void RequireBoardDirectory(const fs::path& dir, Check when) {
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
    throw ProfileError(dir.string() + ": not a directory");
  if (when == Check::kBeforeRecovery && fs::is_directory(dir, ec) && HasCommitRecord(dir)) return;
  if (!IsEmptyOrMissing(dir) && !fs::exists(fs::symlink_status(ProfilePath(dir), ec)))
    throw ProfileError(dir.string() +
                       ": not a board state directory (it has files but no profile.json); "
                       "name an empty or new directory");
}

// Under a file-size limit (ulimit -f) a write past it raises SIGXFSZ, which by default ends the
// process with the board's files half staged and no word said. Ignored, the write fails with
// EFBIG, and a save reports it like a full disk. A handler the host set stays.
void IgnoreFileSizeSignal() {
#if !defined(_WIN32)
  static const bool ignored = [] {
    struct sigaction now = {};
    if (::sigaction(SIGXFSZ, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)ignored;
#endif
}

void CreateDirectory(const fs::path& dir) {
  IgnoreFileSizeSignal();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw ProfileError(dir.string() + ": cannot create the state directory: " + ec.message());
}

void StageProfile(StateTransaction& transaction, const nlohmann::json& profile) {
  WriteFileAtomic(ProfilePath(transaction.staging()), profile.dump(2) + "\n");
}

// Replaces DIR's whole state by `profile` and its devices' initial state, in one step.
// `files_dir` is where the profile's relative "file" paths start. The stored profile names
// the board's own copies of the files it reads; the "profile_files" device stages them with
// the rest of the state.
void Rebuild(const fs::path& dir, const nlohmann::json& profile, const std::string& source,
             const fs::path& files_dir = {}) {
  Board fresh(profile, source, files_dir);
  StateTransaction transaction(dir);
  transaction.replace_everything();
  StageProfile(transaction, fresh.profile_with_copies());
  fresh.save_into(transaction);
  transaction.commit();
}

// Carries out or removes what an interrupted change left in DIR, under its exclusive lock,
// and only then checks that DIR is a board (or may become one). What recovery had to say
// goes to `notes`. Links in the state are refused, unless a whole new state replaces them.
enum class Then { kOpen, kReplaceWholeState };

void Recover(const fs::path& dir, std::vector<std::string>& notes, Then then = Then::kOpen) {
  const size_t before = notes.size();
  for (std::string& note : RecoverStateDirectory(dir)) notes.push_back(std::move(note));
  try {
    RequireBoardDirectory(dir, Check::kAfterRecovery);
    if (then == Then::kOpen) RefuseSymlinks(dir);
  } catch (const ProfileError& e) {
    // The run ends here, so what recovery found is said with the reason, or never.
    std::string found;
    for (size_t i = before; i < notes.size(); ++i) found += (found.empty() ? " (" : "; ") + notes[i];
    if (found.empty()) throw;
    throw ProfileError(e.what() + found + ")");
  }
}

// Takes DIR's lock for `access`; first, as a writer for a moment, makes a first use's board
// and carries out or removes what an interrupted save left.
std::shared_ptr<BoardLock> LockForOpen(const fs::path& dir, Access access, std::vector<std::string>& notes) {
  std::error_code ec;
  const bool ready = fs::exists(ProfilePath(dir), ec) && !NeedsRecovery(dir);
  std::shared_ptr<BoardLock> lock = BoardLock::Acquire(dir, ready ? access : Access::kWrite);
  if (lock->access() == Access::kWrite) {
    Recover(dir, notes);
    if (!fs::exists(ProfilePath(dir), ec)) {
      // First use: the built-in board, committed only once it has been built.
      Rebuild(dir, DefaultProfile(), "built-in profile");
    }
    if (access == Access::kRead && lock.use_count() == 1) lock->lower_to_read();
  } else if (!fs::exists(ProfilePath(dir), ec) || NeedsRecovery(dir)) {
    // A writer got in between the look and the lock: look again as a writer.
    lock.reset();
    return LockForOpen(dir, Access::kWrite, notes);
  } else {
    RefuseSymlinks(dir);
  }
  return lock;
}

#if !defined(_WIN32)
// Whether FILE lies in the staging directory or a folder of it (files/).
bool InsideStaging(const fs::path& file, const fs::path& staging) {
  auto [in_staging, in_file] = std::mismatch(staging.begin(), staging.end(), file.begin(), file.end());
  return in_staging == staging.end() && in_file != file.end();
}
#endif

}  // namespace

fs::path DefaultStateDir() {
  if (std::string board = EnvOrEmpty("BOARDKIT_BOARD"); !board.empty()) return StatePathFromText(board);
  if (std::string state = EnvOrEmpty("XDG_STATE_HOME"); !state.empty())
    return StatePathFromText(state) / "boardkit";
  std::string home = EnvOrEmpty("HOME");
#if defined(_WIN32)
  if (home.empty()) home = EnvOrEmpty("USERPROFILE");
#endif
  if (home.empty()) home = ".";
  return StatePathFromText(home) / ".local" / "state" / "boardkit";
}

void WriteFileAtomic(const fs::path& file, const std::string& data) {
  WriteFileAtomic(file, data.data(), data.size());
}

void WriteFileAtomic(const fs::path& file, const void* data, size_t size) {
  WriteFileAtomic(file, [data, size](const ByteSink& sink) { sink(data, size); });
}

void WriteFileAtomic(const fs::path& file, const std::function<void(const ByteSink& sink)>& produce) {
  static std::mt19937_64 random{std::random_device{}()};
  fs::path temp = file;
  temp += ".tmp-" + std::to_string(random() % 1000000000);
  std::FILE* out = std::fopen(temp.string().c_str(), "wb");
  if (!out)
    throw std::runtime_error(file.string() + ": cannot write (temporary file " + temp.string() +
                             "): " + std::strerror(errno));
  // The first failure's reason: a full disk shows at fwrite, fflush, fsync or fclose.
  int error = 0;
  errno = 0;
  auto check = [&error](bool ok) {
    if (!ok && !error) error = errno ? errno : EIO;
  };
  try {
    produce([&](const void* data, size_t size) { check(std::fwrite(data, 1, size, out) == size); });
  } catch (...) {
    std::fclose(out);
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
  check(std::fflush(out) == 0);
#if !defined(_WIN32)
  // A file staged for a transaction is synced at commit, and only if it changed.
  StateTransaction* staging = StateTransaction::Active();
  if (!staging || !InsideStaging(file, staging->staging())) {
    StateStep("fsync", temp);
    check(fsync(fileno(out)) == 0);
  }
#endif
  check(std::fclose(out) == 0);
  std::error_code ec;
  if (!error) {
    StateStep("rename", file);
    fs::rename(temp, file, ec);
  }
  if (error || ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw std::runtime_error(file.string() + ": cannot write: " + (error ? std::strerror(error) : ec.message()));
  }
}

std::optional<std::vector<uint8_t>> ReadStateBytes(const fs::path& file, uint64_t max_size) {
  std::vector<uint8_t> bytes;
  std::error_code ec;
  uint64_t size = fs::file_size(file, ec);
  if (!ec && size <= max_size) bytes.reserve(size_t(size));
  if (!ReadStatePieces(file, max_size,
                       [&bytes](const uint8_t* data, size_t n) { bytes.insert(bytes.end(), data, data + n); }))
    return std::nullopt;
  return bytes;
}

bool ReadStatePieces(const fs::path& file, uint64_t max_size,
                     const std::function<void(const uint8_t* data, size_t size)>& piece) {
  std::error_code ec;
  fs::file_status status = fs::status(file, ec);
  if (!fs::exists(status)) return false;
  if (!fs::is_regular_file(status))
    throw ProfileError(file.string() + ": not a regular file" +
                       (fs::is_directory(status) ? " (a directory)" : fs::is_fifo(status) ? " (a FIFO)" : "") +
                       "; a board keeps its state in plain files");
  std::FILE* in = std::fopen(file.string().c_str(), "rb");
  if (!in) throw ProfileError(file.string() + ": cannot read: " + std::strerror(errno));
  uint64_t size = fs::file_size(file, ec);
  if (!ec && size > max_size) {
    std::fclose(in);
    throw ProfileError(file.string() + ": holds " + std::to_string(size) + " bytes, more than the " +
                       std::to_string(max_size) + " it may");
  }
  if (ec) size = 0;
  std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(size, 0x10000)));
  uint64_t done = 0;
  int error = 0;
  try {
    while (done < size) {
      size_t want = size_t(std::min<uint64_t>(buffer.size(), size - done));
      size_t got = std::fread(buffer.data(), 1, want, in);
      if (got) piece(buffer.data(), got);
      done += got;
      if (got != want) break;
    }
  } catch (...) {
    std::fclose(in);
    throw;
  }
  if (std::ferror(in)) error = errno;
  std::fclose(in);
  if (error || done != size)
    throw ProfileError(file.string() + ": cannot read: " +
                       (error ? std::strerror(error) : "it changed size while it was read"));
  return true;
}

Board& OpenDirectory(const fs::path& dir) { return OpenDirectory(dir, Access::kWrite); }

Board& OpenDirectory(const fs::path& dir, Access access) {
  RequireBoardDirectory(dir, Check::kBeforeRecovery);
  CreateDirectory(dir);
  std::vector<std::string> notes;
  std::shared_ptr<BoardLock> lock = LockForOpen(dir, access, notes);
  auto board = std::make_unique<Board>(ReadProfileFile(ProfilePath(dir)), ProfilePath(dir).string(), dir,
                                       nullptr, true);
  board->set_state_dir(dir);
  board->set_lock(std::move(lock), access);
  for (std::string& note : notes) board->warn(std::move(note));
  try {
    board->load();
  } catch (const ProfileError&) {
    throw;
  } catch (const std::exception& e) {
    throw ProfileError(dir.string() + ": " + e.what());
  }
  return Open(std::move(board));
}

std::vector<std::string> InitDirectory(const fs::path& dir, const fs::path& profile_file) {
  nlohmann::json profile = profile_file.empty() ? DefaultProfile() : ReadProfileFile(profile_file);
  const std::string source = profile_file.empty() ? "built-in profile" : profile_file.string();
  ValidateProfile(profile, source, profile_file.parent_path());
  RequireBoardDirectory(dir, Check::kBeforeRecovery);
  CreateDirectory(dir);
  std::shared_ptr<BoardLock> lock = BoardLock::Acquire(dir, Access::kWrite);
  std::vector<std::string> notes;
  Recover(dir, notes, Then::kReplaceWholeState);
  Rebuild(dir, profile, source, profile_file.parent_path());
  return notes;
}

std::vector<std::string> ResetDirectory(const fs::path& dir) {
  RequireBoardDirectory(dir, Check::kBeforeRecovery);
  CreateDirectory(dir);
  std::shared_ptr<BoardLock> lock = BoardLock::Acquire(dir, Access::kWrite);
  std::vector<std::string> notes;
  Recover(dir, notes, Then::kReplaceWholeState);
  std::error_code ec;
  const fs::file_status profile_status = fs::symlink_status(ProfilePath(dir), ec);
  if (!fs::exists(profile_status)) {
    // A board never used starts from the built-in profile anyway.
    Rebuild(dir, DefaultProfile(), "built-in profile");
    return notes;
  }
  // Reset reads the board's own profile, never one a link leads to.
  if (!fs::is_regular_file(profile_status))
    throw ProfileError(ProfilePath(dir).string() + ": " +
                       (fs::is_symlink(profile_status) ? "a symbolic link" : "not a regular file") +
                       "; a board keeps its profile in a plain file");
  nlohmann::json profile = ReadProfileFile(ProfilePath(dir));
  ValidateProfile(profile, ProfilePath(dir).string(), dir);
  Rebuild(dir, profile, ProfilePath(dir).string(), dir);
  return notes;
}

}  // namespace vboard
