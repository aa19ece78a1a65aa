// Output files: written atomically (a temporary beside the target, then a rename), and never
// over an existing file unless --force was given. Commands check their outputs before they
// start, so that a refused output costs no work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace flashtool {

// Throws UsageError when `file` exists (and `force` is off) or its folder does not.
void CheckOutput(const std::filesystem::path& file, bool force);
// CheckOutput, then the atomic write. Throws UsageError naming the file on failure.
void WriteOutput(const std::filesystem::path& file, const std::vector<uint8_t>& bytes, bool force);
void WriteOutput(const std::filesystem::path& file, const std::string& text, bool force);

}  // namespace flashtool
