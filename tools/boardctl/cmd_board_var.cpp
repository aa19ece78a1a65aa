// boardctl board var list | get | set: the board firmware's UEFI variable store, read and
// changed directly (the board's side; the plug-in is not loaded and sees the change the next
// time it asks the firmware).
//
//   board var list
//   board var get NAME [--guid G]
//   board var set NAME OFFSET VALUE --size N [--guid G]
//
// A name that several variables share needs --guid. `set` writes N (1, 2, 4 or 8) bytes
// little-endian inside the variable's data; it never creates a variable or grows one.
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "checked_number.h"
#include "command.h"
#include "errors.h"
#include "number_text.h"
#include "session.h"

namespace boardctl {

namespace {

// Reads and patches variables in the board's store, which the handlers reach through Store() so
// that a board without one is refused in the same way. Find() picks the single variable that get
// and set work on and returns a copy. A set is thus a read, a change to the copy and a write of
// the whole variable through set_variable(). Offset and value stay text until Unsigned() parses
// them, which lets them be decimal or hex and lets errors quote what was typed. The list and get
// handlers tell the session not to save before they open the board.
struct VarOptions {
  std::string name;
  std::string guid;
  std::string offset;
  std::string value;
  uint32_t size = 0;
};

// Refuses a board without a store rather than letting it look like an empty one. The reference is
// to the session's board; the caller does not own it.
hwax::HostBoard& Store(Session& s) {
  hwax::HostBoard& board = s.board();
  if (!board.has_variables()) throw UsageError("this board has no UEFI variable store; its profile lists no \"variables\"");
  return board;
}

std::string HexData(const std::vector<uint8_t>& data) {
  std::string out;
  // Two digits and the terminating null that snprintf writes.
  char byte[3];
  for (uint8_t b : data) {
    std::snprintf(byte, sizeof byte, "%02X", b);
    out += byte;
  }
  return out;
}

// The data is a hex string in storage order, without separators: a 4-byte little-endian 1 reads
// "01000000".
Json VariableJson(const hwax::Variable& v) {
  Json j;
  j["name"] = v.name;
  j["guid"] = hwax::FormatGuid(v.guid);
  j["attributes"] = v.attributes;
  j["data"] = HexData(v.data);
  return j;
}

// The variable NAME (with --guid G when given); refuses an unknown or ambiguous name.
hwax::Variable Find(Session& s, const VarOptions& o) {
  // Stays empty without --guid, and the match below then goes by name alone. A malformed GUID is
  // refused before the store is read.
  std::optional<hwax::Guid> guid;
  if (!o.guid.empty()) {
    try {
      guid = hwax::ParseGuid(o.guid);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--guid: ") + e.what());
    }
  }
  std::vector<hwax::Variable> matches;
  for (const hwax::Variable& v : Store(s).variables())
    if (v.name == o.name && (!guid || v.guid == *guid)) matches.push_back(v);
  if (matches.empty()) {
    throw UsageError("no variable \"" + o.name + "\"" + (guid ? " with GUID " + hwax::FormatGuid(*guid) : "") +
                     " on this board; 'boardctl board var list' shows them");
  }
  // Lists the GUIDs of the matches, so the user can copy one into --guid without running list
  // first.
  if (matches.size() > 1) {
    std::string guids;
    for (const hwax::Variable& v : matches) guids += (guids.empty() ? "" : ", ") + hwax::FormatGuid(v.guid);
    throw UsageError("several variables are named \"" + o.name + "\" (" + guids + "); choose one with --guid");
  }
  return matches.front();
}

// Prints 16 bytes to a row, each row led by its hex offset. For 20 bytes the rows start at 000000
// and 000010, and the second holds 4 bytes; empty data prints nothing.
void PrintDump(std::ostream& out, const std::vector<uint8_t>& data) {
  char text[32];
  for (size_t i = 0; i < data.size(); i += 16) {
    std::snprintf(text, sizeof text, "  %06llX ", static_cast<unsigned long long>(i));
    out << text;
    for (size_t j = i; j < i + 16 && j < data.size(); ++j) {
      std::snprintf(text, sizeof text, " %02X", data[j]);
      out << text;
    }
    out << '\n';
  }
}

int RunList(Session& s) {
  s.will_not_save();
  const std::vector<hwax::Variable> vars = Store(s).variables();
  if (s.json()) {
    // Starts as an array so that an empty store is emitted as [] and not as null.
    Json list = Json::array();
    for (const hwax::Variable& v : vars) {
      Json j;
      j["name"] = v.name;
      j["guid"] = hwax::FormatGuid(v.guid);
      j["attributes"] = v.attributes;
      j["size"] = v.data.size();
      list.push_back(j);
    }
    s.Emit(list);
    return kExitOk;
  }
  for (const hwax::Variable& v : vars) {
    s.out() << v.name << "  " << hwax::FormatGuid(v.guid) << "  attributes " << v.attributes << "  "
            << v.data.size() << " bytes\n";
  }
  return kExitOk;
}

int RunGet(Session& s, const VarOptions& o) {
  s.will_not_save();
  const hwax::Variable v = Find(s, o);
  if (s.json()) {
    s.Emit(VariableJson(v));
  } else {
    s.out() << v.name << "  " << hwax::FormatGuid(v.guid) << "  attributes " << v.attributes << "  "
            << v.data.size() << " bytes\n";
    PrintDump(s.out(), v.data);
  }
  return kExitOk;
}

// The text is wrapped as a JSON string because ParseUnsigned takes a Json value. The what argument
// names the command-line argument in the error.
uint64_t Unsigned(const std::string& text, const char* what) {
  try {
    return hwax::ParseUnsigned(Json(text));
  } catch (const std::invalid_argument&) {
    throw UsageError(std::string(what) + " \"" + text + "\" is not a number; give it in decimal or as 0x hex");
  }
}

// All checks come before the first byte is changed, so a refused call leaves the store as it was.
int RunSet(Session& s, const VarOptions& o) {
  hwax::Variable v = Find(s, o);
  const uint64_t offset = Unsigned(o.offset, "OFFSET");
  const uint64_t value = Unsigned(o.value, "VALUE");
  if (o.size != 1 && o.size != 2 && o.size != 4 && o.size != 8)
    throw UsageError("--size " + std::to_string(o.size) + " is not a field size; give 1, 2, 4 or 8");
  // The size test comes first because shifting a 64-bit value by 64 is undefined, and any value
  // fits in 8 bytes anyway. With size 1, 0xFF >> 8 is 0 and passes, while 0x100 >> 8 is 1 and is
  // refused.
  if (o.size < 8 && value >> (8 * o.size) != 0)
    throw UsageError("VALUE " + o.value + " does not fit in " + std::to_string(o.size) +
                     " bytes; give a smaller value or a larger --size");
  // The offset is compared first so that the unsigned subtraction cannot wrap. With 4 bytes of
  // data, offset 2 leaves 2: size 2 fits and size 4 is refused. Offset 4 passes the first test but
  // leaves 0, so every size is refused.
  if (offset > v.data.size() || o.size > v.data.size() - offset) {
    throw UsageError("offset " + o.offset + " size " + std::to_string(o.size) + " runs past the end of \"" + v.name +
                     "\" (" + std::to_string(v.data.size()) + " bytes); variables are not grown");
  }
  // Lowest byte first: 0x1234 with size 2 at offset 0 stores 34 and then 12. Only the copy changes
  // here; set_variable() below hands it back with the name, GUID and attributes it was read with.
  for (uint32_t i = 0; i < o.size; ++i) v.data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  Store(s).set_variable(v);
  if (s.json()) {
    s.Emit(VariableJson(v));
  } else {
    s.out() << v.name << "  " << hwax::FormatGuid(v.guid) << ": " << o.size << " byte"
            << (o.size == 1 ? "" : "s") << " at " << hwax::HexText(offset) << " = " << hwax::HexText(value)
            << '\n';
  }
  return kExitOk;
}

}  // namespace

void AddBoardVarCommand(CLI::App& parent, Selection& selection) {
  CLI::App* var = parent.add_subcommand("var", "The board firmware's UEFI variables: list, get, set");
  var->require_subcommand(1);

  CLI::App* list = var->add_subcommand("list", "Every variable of the store: name, GUID, attributes, size");
  Choose(list, selection, RunList);

  auto g = std::make_shared<VarOptions>();
  CLI::App* get = var->add_subcommand("get", "One variable's attributes and data");
  FreshEachParse(get, g);
  get->add_option("NAME", g->name, "Variable name")->required();
  get->add_option("--guid", g->guid, "Vendor GUID in registry form, when several variables share NAME")
      ->type_name("GUID");
  Choose(get, selection, [g](Session& s) { return RunGet(s, *g); });

  auto o = std::make_shared<VarOptions>();
  CLI::App* set = var->add_subcommand("set", "Write SIZE bytes of VALUE (little-endian) at OFFSET of a variable");
  FreshEachParse(set, o);
  set->add_option("NAME", o->name, "Variable name")->required();
  set->add_option("OFFSET", o->offset, "Byte offset in the variable's data")->required();
  set->add_option("VALUE", o->value, "The value, decimal or 0x hex")->required();
  set->add_option("--size", o->size, "Field size in bytes: 1, 2, 4 or 8")
      ->required()
      ->type_name("N")
      ->check(tools_common::WholeNumber(1, 8));
  set->add_option("--guid", o->guid, "Vendor GUID in registry form, when several variables share NAME")
      ->type_name("GUID");
  Choose(set, selection, [o](Session& s) { return RunSet(s, *o); });
}

}  // namespace boardctl
