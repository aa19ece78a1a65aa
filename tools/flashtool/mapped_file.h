// A whole input file mapped into memory, privately: the tool reads the capsule's pages
// straight from the page cache (no zero-filled buffer, no copy), and what the update library
// writes into the capsule in place (the record store it merges) stays in this process's
// copy of those pages; the file itself never changes. Reading a page of a file that another
// program shortened while it was mapped ends the process (SIGBUS), as with every mapping of
// a file: the tool maps inputs only it uses, for one run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace flashtool {

class MappedFile {
 public:
  MappedFile() = default;
  // Throws std::system_error when the file cannot be opened or mapped.
  explicit MappedFile(const std::filesystem::path& file);
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Hands the mapped pages back to the system: the mapping stays, its next reads come from
  // the file again, and what was written into it is gone.
  void drop_pages();

 private:
  void release();

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace flashtool
