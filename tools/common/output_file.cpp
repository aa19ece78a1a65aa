// Atomic output files that refuse to replace.
#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "tool_errors.h"

namespace tools_common {

namespace {

// Writes all of [data, data + size) to fd; false on an error.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    // write may take fewer bytes than asked, so the loop moves on by what was taken until nothing
    // is left. A signal that interrupts it before any byte is written means a retry, not a
    // failure.
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WritePiece(int fd, const OutputPiece& piece) {
  // A null `data` marks a run of the `fill` byte. An empty piece writes nothing on either path.
  if (piece.data) return WriteAll(fd, piece.data, piece.size);
  // The buffer holds at most 1 MiB however long the run is: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
  std::vector<uint8_t> fill(std::min<size_t>(piece.size, 1 << 20), piece.fill);
  for (size_t left = piece.size; left > 0;) {
    size_t n = std::min(left, fill.size());
    if (!WriteAll(fd, fill.data(), n)) return false;
    left -= n;
  }
  return true;
}

std::string KindOf(const std::filesystem::file_status& status) {
  switch (status.type()) {
    case std::filesystem::file_type::block: return "a block device";
    case std::filesystem::file_type::character: return "a character device";
    case std::filesystem::file_type::fifo: return "a FIFO";
    case std::filesystem::file_type::socket: return "a socket";
    default: return "not a file";
  }
}

}  // namespace

void CheckOutput(const std::filesystem::path& file, bool force) {
  std::error_code ec;
  // symlink_status doesn't follow links, so a dangling link counts as existing and needs `force`
  // too.
  auto status = std::filesystem::symlink_status(file, ec);
  if (std::filesystem::exists(status)) {
    // Replacing means renaming a new file over the old one: a device node, a FIFO or a
    // socket would be replaced by a plain file, never written to. A link is judged by
    // what it points at.
    auto target = std::filesystem::status(file, ec);
    if (std::filesystem::is_directory(target)) throw UsageError(file.string() + " is a directory; name a file to write");
    if (std::filesystem::exists(target) && !std::filesystem::is_regular_file(target))
      throw UsageError(file.string() + " exists and is not a regular file (" + KindOf(target) +
                       "); name a regular file to write");
    if (!force) throw UsageError(file.string() + " exists; give --force to replace it");
  }
  // A bare name such as "out.bin" has an empty parent path, which stands for the current folder.
  std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  if (!std::filesystem::is_directory(folder, ec))
    throw UsageError("cannot write " + file.string() + ": no folder " + folder.string());
}

void WriteOutput(const std::filesystem::path& file, const std::vector<OutputPiece>& pieces, bool force) {
  CheckOutput(file, force);
  static std::mt19937_64 random{std::random_device{}()};
  std::filesystem::path temp = file;
  // The temporary file lies beside the target because rename can't cross file systems.
  temp += ".tmp-" + std::to_string(random() % 1000000000);
  // O_EXCL makes open fail if the name is taken, so no existing file is truncated.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw UsageError("cannot write " + file.string() + ": " + std::strerror(errno));
  int error = 0;
  // The first error is kept, and the pieces after it are skipped.
  for (const OutputPiece& piece : pieces)
    if (!error && !WritePiece(fd, piece)) error = errno ? errno : EIO;
  // The data is flushed before the rename, so the final name isn't given to contents still
  // unwritten.
  if (!error && ::fsync(fd) != 0) error = errno;
  // The descriptor is closed even after an error, but an earlier error wins.
  if (::close(fd) != 0 && !error) error = errno;
  // Readers see the old file or the complete new one. If `file` is a link, the link itself is
  // replaced, not its target.
  if (!error && ::rename(temp.c_str(), file.c_str()) != 0) error = errno;
  if (!error) return;
  ::unlink(temp.c_str());
  throw UsageError("cannot write " + file.string() + ": " + std::strerror(error));
}

void WriteOutput(const std::filesystem::path& file, const std::vector<uint8_t>& bytes, bool force) {
  WriteOutput(file, {{bytes.data(), bytes.size()}}, force);
}

void WriteOutput(const std::filesystem::path& file, const std::string& text, bool force) {
  WriteOutput(file, {{reinterpret_cast<const uint8_t*>(text.data()), text.size()}}, force);
}

}  // namespace tools_common
