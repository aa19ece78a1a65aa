// Output files of both tools: written atomically (a temporary beside the target, flushed, then
// a rename), and never over an existing file unless --force was given. Commands check their
// outputs before they start, so that a refused output costs no work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tools_common {

// Throws UsageError when `file` exists (and `force` is off) or its folder does not.
void CheckOutput(const std::filesystem::path& file, bool force);

// A piece of an output file: `size` bytes at `data`, or `size` copies of `fill` when `data`
// is null (the 0xFF a flash image holds where nothing was read).
struct OutputPiece {
  const uint8_t* data;
  size_t size;
  uint8_t fill = 0;
};

// CheckOutput, then the atomic write of the pieces in order. Throws UsageError naming the
// file on failure.
void WriteOutput(const std::filesystem::path& file, const std::vector<OutputPiece>& pieces, bool force);
void WriteOutput(const std::filesystem::path& file, const std::vector<uint8_t>& bytes, bool force);
void WriteOutput(const std::filesystem::path& file, const std::string& text, bool force);

}  // namespace tools_common
