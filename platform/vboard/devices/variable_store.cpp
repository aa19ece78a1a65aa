// The board firmware's UEFI variable store ("variables" device).
//
// Preset by the profile's "variables" list (docs/board-profile.md): each entry names a
// variable by name and vendor GUID, with attributes and its data, given either whole
// ("data": hex) or as a size, a fill byte and patches ("bytes": [{"offset", "hex"}]), which
// is how the large setup variables are written. In a state directory the store is kept in
// variables.json; once that file exists it, not the profile, is the store's content. Every
// change is saved at once, atomically.
#include "variable_store.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "../board.h"
#include "../device_registry.h"
#include "../file_io.h"
#include "../profile.h"
#include "../profile_source.h"
#include "../state_file.h"

namespace vboard {

namespace {

// Holds the board's variables as one in-memory list and keeps a copy in a state file.
// ReadVariables parses the profile check, the preset and the saved file alike, so one set of rules
// covers them. Lookups go through find, which matches exact name and GUID; set and remove edit the
// list and then call changed, which has the board save. parse_guid and format_guid convert between
// GUID text and the byte order the list compares. ShortVariableWarnings compares the live store
// with the built-in profile.
constexpr const char* kVariableStateFile = "variables.json";
constexpr uint64_t kMaxVariableSize = 1 << 20;

// Returns -1 for a character that is not a hex digit; parse_guid checks for that before byte_at
// combines two results.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Puts the high nibble first, so byte 0x4F becomes "4F".
std::string HexData(const std::vector<uint8_t>& data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * data.size());
  for (uint8_t b : data) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Builds one variable from either form of entry. The code after each fail call counts on that call
// not returning: the copy at the end would otherwise write outside the data.
Variable ReadVariable(const ProfileNode& v) {
  v.expect_object({"name", "guid", "attributes", "data", "size", "fill", "bytes"});
  Variable var;
  var.name = v["name"].text();
  if (var.name.empty()) v["name"].fail("a variable needs a name");
  try {
    var.guid = parse_guid(v["guid"].text());
  } catch (const std::invalid_argument& e) {
    v["guid"].fail(e.what());
  }
  var.attributes = static_cast<uint32_t>(v.unsigned_or("attributes", 7, 0xFFFFFFFF));
  if (v.has("data")) {
    if (v.has("size") || v.has("fill") || v.has("bytes"))
      v.fail("give either \"data\" or \"size\" with \"fill\" and \"bytes\"");
    var.data = v["data"].hex_bytes();
    if (var.data.size() > kMaxVariableSize) v["data"].fail("a variable holds at most 1 MiB");
    return var;
  }
  const uint64_t size = v["size"].unsigned_value(kMaxVariableSize);
  // The fill goes in first and the patches are laid over it in list order, so where two patches
  // overlap the later one wins.
  var.data.assign(size, static_cast<uint8_t>(v.unsigned_or("fill", 0, 0xFF)));
  if (v.has("bytes")) {
    ProfileNode bytes = v["bytes"];
    bytes.expect_array();
    for (size_t i = 0; i < bytes.size(); ++i) {
      ProfileNode b = bytes.at(i);
      b.expect_object({"offset", "hex"});
      const uint64_t offset = b["offset"].unsigned_value(kMaxVariableSize);
      std::vector<uint8_t> hex = b["hex"].hex_bytes();
      // Testing offset > size first keeps the unsigned size - offset from wrapping. With size 16
      // and offset 14, two bytes fit and three are refused.
      if (offset > size || hex.size() > size - offset) b["hex"].fail("runs past the end of the variable");
      std::copy(hex.begin(), hex.end(), var.data.begin() + static_cast<ptrdiff_t>(offset));
    }
  }
  return var;
}

std::vector<Variable> ReadVariables(const ProfileNode& list) {
  list.expect_array();
  std::vector<Variable> vars;
  for (size_t i = 0; i < list.size(); ++i) {
    Variable v = ReadVariable(list.at(i));
    // find stops at the first match, so a second entry with the same key could not be reached.
    // GUIDs are compared as bytes, so a different letter case or added braces still count as the
    // same GUID.
    for (const Variable& other : vars)
      if (other.name == v.name && other.guid == v.guid)
        list.at(i)["name"].fail("variable \"" + v.name + "\" " + format_guid(v.guid) + " is listed twice");
    vars.push_back(std::move(v));
  }
  return vars;
}

// Runs the full parse and drops the result, so the check applies the same rules as
// MakeVariableStore.
void CheckVariables(const ProfileNode& list) { ReadVariables(list); }

class VariableStore : public Device, public VariableStoreApi {
 public:
  VariableStore(Board& board, std::vector<Variable> vars) : board_(board), vars_(std::move(vars)) {}

  void attach(Board&) override {}

  // Replaces the whole list instead of merging, so a variable deleted in an earlier run does not
  // return from the profile. The assignment happens after the parse has finished, so an exception
  // there leaves the old list in place.
  void load(const std::filesystem::path& dir) override {
    ReadStateFile(dir / kVariableStateFile, [&](const ProfileNode& root) {
      root.expect_object({"version", "variables"});
      // The saved form is the profile's whole-data form.
      vars_ = ReadVariables(root["variables"]);
    });
  }

  void save(const std::filesystem::path& dir) override {
    // Made an array explicitly so that an empty store is written as [] and not null; ReadVariables
    // expects an array when the file is loaded.
    nlohmann::json list = nlohmann::json::array();
    for (const Variable& v : vars_)
      list.push_back({{"name", v.name}, {"guid", format_guid(v.guid)}, {"attributes", v.attributes},
                      {"data", HexData(v.data)}});
    WriteFileAtomic(dir / kVariableStateFile, nlohmann::json{{"version", 1}, {"variables", list}}.dump(1) + "\n");
  }

  // Hands out a copy, so edits to it reach the store only through set. A variable with empty data
  // still counts as found.
  std::optional<Variable> get(const std::string& name, const Guid& guid) const override {
    auto it = find(name, guid);
    if (it == vars_.end()) return std::nullopt;
    return *it;
  }

  // Overwrites attributes and data together and keeps the entry's place in the list; a new
  // variable goes to the end.
  void set(const Variable& variable) override {
    auto it = find(variable.name, variable.guid);
    if (it == vars_.end())
      vars_.push_back(variable);
    else
      *it = variable;
    // Must come after the edit, because save writes whatever vars_ holds at that moment.
    changed();
  }

  // Returns false without saving when nothing matches; the variable service answers that case with
  // "not found".
  bool remove(const std::string& name, const Guid& guid) override {
    auto it = find(name, guid);
    if (it == vars_.end()) return false;
    vars_.erase(it);
    changed();
    return true;
  }

  std::vector<Variable> list() const override { return vars_; }

 private:
  // Names match byte for byte, including letter case. The const form serves get; the other gives
  // set an entry it can assign to.
  std::vector<Variable>::const_iterator find(const std::string& name, const Guid& guid) const {
    return std::find_if(vars_.begin(), vars_.end(),
                        [&](const Variable& v) { return v.name == name && v.guid == guid; });
  }
  std::vector<Variable>::iterator find(const std::string& name, const Guid& guid) {
    return std::find_if(vars_.begin(), vars_.end(),
                        [&](const Variable& v) { return v.name == name && v.guid == guid; });
  }

  // A variable is saved with the change, as the firmware's store would keep it, in one
  // transaction with whatever else the run changed so far.
  void changed() { board_.save(); }

  Board& board_;
  // Invariant: no two entries share both name and GUID. ReadVariables refuses duplicates and set
  // replaces an existing match.
  std::vector<Variable> vars_;
};

// Without a "variables" section the store is still created, only empty, so its users find a store
// and can add variables.
std::unique_ptr<Device> MakeVariableStore(Board& board) {
  std::vector<Variable> vars;
  if (board.profile().contains("variables"))
    vars = ReadVariables(ProfileNode(board.profile()["variables"], "/variables"));
  return std::make_unique<VariableStore>(board, std::move(vars));
}

}  // namespace

Guid parse_guid(const std::string& text) {
  // 8-4-4-4-12 hex digits, optionally in braces.
  std::string s = text;
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  static const size_t dashes[] = {8, 13, 18, 23};
  // A wrong length skips the loop and leads straight to the throw, so the fixed offsets used below
  // always lie inside the 36 characters.
  bool ok = s.size() == 36;
  for (size_t i = 0; ok && i < s.size(); ++i) {
    const bool dash = std::find(std::begin(dashes), std::end(dashes), i) != std::end(dashes);
    ok = dash ? s[i] == '-' : HexDigit(s[i]) >= 0;
  }
  if (!ok) throw std::invalid_argument("\"" + text + "\" is not a GUID (write EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9)");
  auto byte_at = [&](size_t i) { return static_cast<uint8_t>(HexDigit(s[i]) << 4 | HexDigit(s[i + 1])); };
  Guid g{};
  // Data1, Data2, Data3 are little-endian in memory; the last eight bytes are in order.
  for (int i = 0; i < 4; ++i) g[i] = byte_at(6 - 2 * i);
  // The second group's digits start at 9, and its low byte is read first from 11: "EBA4" gives
  // g[4] = 0xA4 and g[5] = 0xEB.
  for (int i = 0; i < 2; ++i) g[4 + i] = byte_at(11 - 2 * i);
  for (int i = 0; i < 2; ++i) g[6 + i] = byte_at(16 - 2 * i);
  // Text positions of the last eight bytes; the step from 21 to 24 passes over the dash at 23.
  static const size_t tail[] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) g[8 + i] = byte_at(tail[i]);
  return g;
}

// Inverse of parse_guid, in upper case without braces. The 36 characters and the terminator fit in
// the 40 bytes.
std::string format_guid(const Guid& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13],
                g[14], g[15]);
  return text;
}


std::vector<std::string> ShortVariableWarnings(Board& board) {
  std::vector<std::string> warnings;
  VariableStoreApi* store = board.find<VariableStoreApi>();
  const nlohmann::json& builtin = DefaultProfile();
  if (!store || !builtin.contains("variables")) return warnings;
  for (const nlohmann::json& entry : builtin["variables"]) {
    if (!entry.contains("bytes")) continue;
    // Becomes the highest end of any patch, whatever their order. Patches of 2 bytes at 0x10 and 1
    // byte at 0x40 give 0x41, so the warning names 0x40 as the last offset and 0x41 as the
    // smallest size.
    uint64_t fields_end = 0;
    for (const nlohmann::json& field : entry["bytes"])
      fields_end = std::max<uint64_t>(fields_end, ParseUnsigned(field["offset"]) +
                                                      ProfileNode(field["hex"], "").hex_bytes().size());
    std::optional<Variable> v = store->get(entry["name"].get<std::string>(), parse_guid(entry["guid"].get<std::string>()));
    // A variable that is absent from the store gives no warning. Passing this test means
    // fields_end is at least 1, so the fields_end - 1 in the message cannot wrap.
    if (v && v->data.size() < fields_end)
      warnings.push_back("variable \"" + v->name + "\" holds " + std::to_string(v->data.size()) +
                         " byte(s), but the items read fields up to offset " + HexText(fields_end - 1) +
                         "; the mailbox answers nothing for those beyond its end (give it a \"size\" of at least " +
                         HexText(fields_end) + ")");
  }
  return warnings;
}

VBOARD_DEVICE_ENTRY(variable_store) = {"variables", &MakeVariableStore, {"variables"}, &CheckVariables};

}  // namespace vboard
