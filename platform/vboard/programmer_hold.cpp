// The programmer's mark on a state directory (programmer_hold.h): a flock on its own file.
#include "programmer_hold.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "board_errors.h"

namespace vboard {

#if defined(_WIN32)

// Marks a directory as held by a programmer session through a lock on a file inside it. Take opens
// or creates that file, locks it exclusively and hands the descriptor to the returned object,
// whose destructor closes it and so ends the mark. ProgrammerHolds probes the same lock from
// outside. On Windows Take always throws and the probe answers false.
std::unique_ptr<ProgrammerHold> ProgrammerHold::Take(const std::filesystem::path& dir) {
  throw BoardLockError(dir.string() + ": an external programmer session needs a Linux host");
}
ProgrammerHold::~ProgrammerHold() = default;
bool ProgrammerHolds(const std::filesystem::path&) { return false; }

#else

std::unique_ptr<ProgrammerHold> ProgrammerHold::Take(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / kProgrammerLockFileName;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0)
    throw BoardLockError(dir.string() + ": cannot open " + file.string() + ": " +
                         (errno == ELOOP ? "it is a symbolic link" : std::strerror(errno)));
  // LOCK_NB makes a second session fail at once instead of waiting for the first.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    throw BoardLockError(dir.string() + ": " + kProgrammerHoldsMessage + " (another session)");
  }
  return std::unique_ptr<ProgrammerHold>(new ProgrammerHold(fd));
}

// The file stays behind, so its presence alone does not mean held.
ProgrammerHold::~ProgrammerHold() { ::close(fd_); }

// The mark is held when its file exists and cannot be locked beside the holder.
bool ProgrammerHolds(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / kProgrammerLockFileName;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // A shared request lets simultaneous probes coexist; only an exclusive holder blocks it.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

#endif

}  // namespace vboard
