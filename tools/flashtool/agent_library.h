// The firmware-update library as the flash tool sees it: a shared object loaded with dlopen
// whose five functions and seventeen data objects are found by name.
//
// Only the exported surface is used: the tool writes FLUP_caller_id before its calls, reads
// FLUP_block_count and FLUP_message, and shows the constant objects. One AgentLibrary is one
// load; the library is unloaded when it goes away.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/hwax/hwax.h"

namespace flashtool {

// The functions use the platform's default calling convention (cdecl in 32-bit builds).
using CheckSwVersionFn = uint32_t (*)();
using ImageFn = uint32_t (*)(void* image, uintptr_t callback, uint32_t flags);
using GetImageFn = uint32_t (*)(void* buffer, uint32_t* length);
using PreCheckFn = uint32_t (*)(uint32_t type, uint32_t* result);

class AgentLibrary {
 public:
  // Loads the library; throws UsageError when it is missing, does not load, or lacks an
  // export.
  static std::unique_ptr<AgentLibrary> Load(const std::filesystem::path& path);
  ~AgentLibrary();
  AgentLibrary(const AgentLibrary&) = delete;
  AgentLibrary& operator=(const AgentLibrary&) = delete;

  const std::filesystem::path& path() const { return path_; }

  CheckSwVersionFn check_bios_sw_version = nullptr;
  ImageFn check_bios_image = nullptr;
  ImageFn update_bios_firmware = nullptr;
  GetImageFn get_bios_image = nullptr;
  PreCheckFn platform_specific_update_pre_check = nullptr;

  uint32_t& caller_id() { return *caller_id_; }
  uint32_t block_count() const { return *block_count_; }
  const uint32_t* block_count_address() const { return block_count_; }
  // FLUP_message up to its terminator.
  std::string message() const;

  // A constant text export ("FLUP_mb", ...) of `size` bytes, up to its first NUL.
  std::string text(const char* name, size_t size) const;
  uint32_t word(const char* name) const;
  uint8_t byte(const char* name) const;

 private:
  AgentLibrary() = default;
  void* symbol(const char* name) const;

  std::filesystem::path path_;
  void* handle_ = nullptr;
  uint32_t* caller_id_ = nullptr;
  const uint32_t* block_count_ = nullptr;
  const char* message_ = nullptr;
};

// FlashAgentX64.so beside the flashtool executable.
std::filesystem::path DefaultLibraryPath();

}  // namespace flashtool
