// The board firmware's UEFI variable store.
//
// Variables by name (UTF-16, held here as UTF-8 text of the ASCII names this board uses) and
// vendor GUID, with attributes and data. Preset by the profile ("variables"), kept in the
// state directory (variables.json) and saved atomically after every change. The variable
// mailbox (SMI 0x90) and the variable service (SMI 0xEF) both work on this store.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vboard {

using Guid = std::array<uint8_t, 16>;  // in-memory layout (first three groups little-endian)

// "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9" <-> bytes. parse_guid throws std::invalid_argument.
Guid parse_guid(const std::string& registry_form);
std::string format_guid(const Guid& guid);

class Board;

struct Variable {
  std::string name;
  Guid guid{};
  uint32_t attributes = 7;
  std::vector<uint8_t> data;
};

class VariableStoreApi {
 public:
  static constexpr const char* kName = "variables";
  virtual ~VariableStoreApi() = default;
  virtual std::optional<Variable> get(const std::string& name, const Guid& guid) const = 0;
  // Creates or replaces the variable, then saves the store.
  virtual void set(const Variable& variable) = 0;
  virtual bool remove(const std::string& name, const Guid& guid) = 0;
  virtual std::vector<Variable> list() const = 0;
};


// Variables of this board shorter than the fields its item tables read from them (the
// fields the built-in profile sets, by name and GUID): "variable \"Setup\" holds 1 byte, ...".
// Such a profile loads, and the mailbox answers nothing for those fields, as the firmware's
// would; the tools say so when they open the board.
std::vector<std::string> ShortVariableWarnings(Board& board);

}  // namespace vboard
