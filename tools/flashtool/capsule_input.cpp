// Capsule file checks.
#include "capsule_input.h"

#include <fstream>

#include "errors.h"
#include "flup_codes.h"
#include "platform/vboard/firmware/capsule.h"
#include "platform/vboard/firmware/flash_layout.h"

namespace flashtool {

std::vector<uint8_t> ReadInputFile(const std::filesystem::path& file, uint64_t limit, const char* what) {
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::is_regular_file(status))
    throw UsageError(std::string(what) + " " + file.string() + " is not a regular readable file; check the path");
  uint64_t size = std::filesystem::file_size(file, ec);
  if (ec) throw UsageError(std::string(what) + " " + file.string() + " is not a regular readable file; check the path");
  if (size > limit)
    throw UsageError(std::string(what) + " " + file.string() + " is " + std::to_string(size) +
                     " bytes, larger than any " + what + " (" + std::to_string(limit) + ")");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw UsageError(std::string(what) + " " + file.string() + " is not a regular readable file; check the path");
  std::vector<uint8_t> bytes(size);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  if (static_cast<uint64_t>(in.gcount()) != size || in.peek() != std::ifstream::traits_type::eof())
    throw UsageError("could not read " + std::string(what) + " " + file.string() + " whole (did it change?)");
  return bytes;
}

std::vector<uint8_t> ReadCapsuleFile(const std::filesystem::path& file) {
  using namespace vboard::firmware;
  std::vector<uint8_t> bytes = ReadInputFile(file, kLargestCapsuleFile, "capsule");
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

uint8_t* RomImageOf(std::vector<uint8_t>& capsule) {
  using namespace vboard::firmware;
  auto header = ReadCapsuleHeader(capsule.data(), capsule.size());
  if (!header || !header->guid_ok || header->header_size != kCapsuleHeaderSize || header->image_size != kCapsuleImageSize)
    return nullptr;
  if (uint64_t{header->rom_offset} + kFlashSize > capsule.size()) return nullptr;
  return capsule.data() + header->rom_offset;
}

}  // namespace flashtool
