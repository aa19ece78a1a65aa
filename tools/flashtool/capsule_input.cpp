// Capsule file checks.
#include "capsule_input.h"

#include <fstream>
#include <system_error>

#include "errors.h"
#include "flup_codes.h"
#include "firmware/capsule.h"
#include "firmware/flash_layout.h"

namespace flashtool {

namespace {

// The file's size once it is known to be a regular file of at most `limit` bytes.
uint64_t CheckedInputSize(const std::filesystem::path& file, uint64_t limit, const char* what) {
  const std::string unreadable = std::string(what) + " " + file.string() + " is not a regular readable file; check the path";
  std::error_code ec;
  // The error_code overloads turn file system failures into a UsageError instead of a
  // filesystem_error. status() follows symbolic links, so a link to a regular file is accepted.
  auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::is_regular_file(status)) throw UsageError(unreadable);
  uint64_t size = std::filesystem::file_size(file, ec);
  if (ec) throw UsageError(unreadable);
  // A file of exactly `limit` bytes passes. Checking here, before anything is allocated or mapped,
  // keeps a huge file from taking memory.
  if (size > limit)
    throw UsageError(std::string(what) + " " + file.string() + " is " + std::to_string(size) +
                     " bytes, larger than any " + what + " (" + std::to_string(limit) + ")");
  return size;
}

}  // namespace

std::vector<uint8_t> ReadInputFile(const std::filesystem::path& file, uint64_t limit, const char* what) {
  const uint64_t size = CheckedInputSize(file, limit, what);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw UsageError(std::string(what) + " " + file.string() + " is not a regular readable file; check the path");
  std::vector<uint8_t> bytes(size);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // A short count means the file shrank after it was measured, and a byte still left to peek at
  // means it grew. An empty file passes both tests and gives an empty vector.
  if (static_cast<uint64_t>(in.gcount()) != size || in.peek() != std::ifstream::traits_type::eof())
    throw UsageError("could not read " + std::string(what) + " " + file.string() + " whole (did it change?)");
  return bytes;
}

MappedFile ReadCapsuleFile(const std::filesystem::path& file) {
  using namespace firmware;
  const uint64_t size = CheckedInputSize(file, kLargestCapsuleFile, "capsule");
  MappedFile bytes;
  try {
    bytes = MappedFile(file);
  } catch (const std::system_error& e) {
    throw UsageError("capsule " + file.string() + " is not a regular readable file (" + e.code().message() +
                     "); check the path");
  }
  if (bytes.size() != size)
    throw UsageError("could not read capsule " + file.string() + " whole (did it change?)");
  auto header = ReadCapsuleHeader(bytes.data(), bytes.size());
  if (!header)
    throw UsageError("capsule " + file.string() + " is " + std::to_string(bytes.size()) +
                     " bytes, too short for a capsule header (30 bytes)");
  if (header->guid_ok && header->header_size == kCapsuleHeaderSize) {
    if (bytes.size() < header->image_size)
      throw UsageError("capsule " + file.string() + " is " + std::to_string(bytes.size()) +
                       " bytes, shorter than the " + std::to_string(header->image_size) +
                       " bytes its header claims; it is cut short");
    uint64_t rom_end = uint64_t{header->rom_offset} + kFlashSize;
    if (header->image_size == kCapsuleImageSize && rom_end > bytes.size())
      throw UsageError("capsule " + file.string() + ": its ROM image at offset " + Hex32(header->rom_offset) +
                       " runs past the end of the file");
  }
  return bytes;
}

}  // namespace flashtool

namespace flashtool {

uint8_t* RomImageOf(MappedFile& capsule) {
  using namespace firmware;
  auto header = ReadCapsuleHeader(capsule.data(), capsule.size());
  if (!header || !header->guid_ok || header->header_size != kCapsuleHeaderSize || header->image_size != kCapsuleImageSize)
    return nullptr;
  if (uint64_t{header->rom_offset} + kFlashSize > capsule.size()) return nullptr;
  return capsule.data() + header->rom_offset;
}

}  // namespace flashtool
