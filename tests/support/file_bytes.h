// A whole file as bytes, in one sized read: a 16 MiB flash.bin read a character at a time
// costs seconds under the sanitizers, and the state tests read one after every step. A file
// that cannot be opened gives no bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace boardkit_test {

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  in.seekg(0);
  std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace boardkit_test
