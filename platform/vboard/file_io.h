// The board's files on disk: atomic writes, and bounded whole-file reads of regular files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vboard {

// Writes a file atomically: temporary file in the same directory, flush, rename.
// Throws std::runtime_error naming the file.
void WriteFileAtomic(const std::filesystem::path& file, const std::string& data);
void WriteFileAtomic(const std::filesystem::path& file, const void* data, size_t size);
// The same for bytes that are never in memory whole: `produce` hands them to the sink in
// order, in pieces of any size.
using ByteSink = std::function<void(const void* data, size_t size)>;
void WriteFileAtomic(const std::filesystem::path& file, const std::function<void(const ByteSink& sink)>& produce);
// Reads a whole regular file in one call. A missing file gives nullopt; anything that is
// not a regular file (a directory, a FIFO, a device) throws ProfileError naming it, as
// does a file larger than `max_size`.
std::optional<std::vector<uint8_t>> ReadStateBytes(const std::filesystem::path& file,
                                                   uint64_t max_size = UINT64_MAX);
// The same, handed to `piece` in order in pieces of at most 64 KiB; false when the file is
// missing (nothing was handed out).
bool ReadStatePieces(const std::filesystem::path& file, uint64_t max_size,
                     const std::function<void(const uint8_t* data, size_t size)>& piece);

}  // namespace vboard
