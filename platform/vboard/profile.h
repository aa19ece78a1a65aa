// Reading and checking values of a board profile.
//
// A profile is JSON (docs/board-profile.md). Numbers that are addresses, ports, register
// values or sizes may be written as JSON numbers or as hex text ("0xB2"); ParseUnsigned
// accepts both. ProfileNode is a value inside a profile together with its JSON pointer, so
// that a check that finds something wrong can name the key ("/memory/regions/1/size").
// Device sections are checked with it (device_registry.h); the board turns a SettingError
// into a ProfileError that also names the file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vboard {

// A bad or unknown key: `pointer` is its JSON pointer, `problem` what is wrong with it.
struct SettingError : std::invalid_argument {
  SettingError(std::string pointer, std::string problem);
  // The same error seen from an enclosing value: "/faults/2" + "/nth".
  SettingError under(const std::string& prefix) const;
  std::string pointer;
  std::string problem;
};

// Nesting of profile and state JSON is limited: the parsed tree is copied and walked
// recursively, and no board needs more than a handful of levels.
inline constexpr size_t kMaxJsonDepth = 64;
// A profile file larger than this is refused before it is read.
inline constexpr uint64_t kMaxProfileFileSize = 64ull << 20;
// Throws ProfileError "<source>:<line>:<column>: nested deeper than ..." past kMaxJsonDepth.
void CheckJsonNesting(const std::string& text, const std::string& source);

// A JSON number (non-negative integer) or text "0x..." (hex) / "123" (decimal).
// Throws std::invalid_argument with a short reason.
uint64_t ParseUnsigned(const nlohmann::json& value);
// "0xB2": how the board writes addresses, ports and register values back.
std::string HexText(uint64_t value);
// "0x0A": at least two digits, for register and command bytes.
std::string HexByteText(uint32_t value);

class ProfileNode {
 public:
  ProfileNode(const nlohmann::json& value, std::string pointer)
      : value_(&value), pointer_(std::move(pointer)) {}

  const nlohmann::json& json() const { return *value_; }
  const std::string& pointer() const { return pointer_; }
  [[noreturn]] void fail(const std::string& problem) const;

  // Shape checks. expect_object fails on any key outside `allowed` (when given).
  void expect_object() const;
  void expect_object(std::initializer_list<const char*> allowed) const;
  void expect_array() const;

  bool has(const char* key) const { return value_->is_object() && value_->contains(key); }
  // A member that must exist (fails "missing" otherwise).
  ProfileNode operator[](const char* key) const;
  ProfileNode at(size_t index) const;
  size_t size() const { return value_->size(); }

  // Typed reads; each fails naming this node's pointer.
  uint64_t unsigned_value(uint64_t max = UINT64_MAX) const;
  bool boolean() const;
  std::string text() const;
  // Hex digits, optionally separated by spaces: "52 53 44 20".
  std::vector<uint8_t> hex_bytes() const;

  // Optional members with a fallback.
  uint64_t unsigned_or(const char* key, uint64_t fallback, uint64_t max = UINT64_MAX) const;
  bool boolean_or(const char* key, bool fallback) const;
  std::string text_or(const char* key, const std::string& fallback) const;

 private:
  const nlohmann::json* value_;
  std::string pointer_;
};

}  // namespace vboard
