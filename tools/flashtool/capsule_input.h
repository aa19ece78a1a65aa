// Reading a capsule file and checking it before the update library sees it.
//
// The library's check and update exports take a pointer and no length: they trust the
// header. So the tool refuses, with a message that says why, a file that is not a regular
// readable file, one too short for the header, one shorter than the capsule its header
// claims, and one whose ROM image (at the header's 16-bit offset) would run past the end.
// Anything else goes to the library as it is, which answers for a bad GUID, header size or
// image size itself (reading no further than those fields).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mapped_file.h"

namespace flashtool {

constexpr uint64_t kLargestCapsuleFile = 64ull << 20;

// The whole file, mapped (mapped_file.h). Throws UsageError naming the file and the reason.
MappedFile ReadCapsuleFile(const std::filesystem::path& file);

// The 16 MiB ROM image inside a capsule the library will take as one (its GUID, header
// size and image size right), or null.
uint8_t* RomImageOf(MappedFile& capsule);

// A whole file of at most `limit` bytes; throws UsageError when it is not a regular readable
// file or is larger.
std::vector<uint8_t> ReadInputFile(const std::filesystem::path& file, uint64_t limit, const char* what);

}  // namespace flashtool
