// The firmware's variable mailbox: the SMI 0x90 handler that carries out the request it finds
// at the mailbox buffer on one field of a UEFI variable in the board's variable store.
//
// The buffer (64 KiB, "variable_mailbox/address" in the profile, by default the DSDT's RAMB)
// is the one the DSDT names as RAMB. A request is 272 bytes: field offset, field size, value, command (all 32-bit
// little-endian), the vendor GUID at 16 and the UTF-16LE name at 32, ended by a zero unit
// within its 240 bytes.
//
// What this firmware does with a request it cannot carry out: it changes nothing, neither the
// store nor the buffer, so a GET's value field stays as it was sent (0 from the plug-in).
// That is the answer for an unknown variable (a SET does not create one), a field that does
// not lie wholly inside the variable's data (a SET does not grow it), a field size other
// than 1, 2 or 4, a name without its zero unit, and an unknown command. The command field is
// never written back. Every request is traced as a "firmware" event "variable_mailbox" whose
// result says what became of it ("ok", "unknown variable", "field past the end", ...).
//
// A fault rule {"op": "variable_mailbox.answer", "params": {"value": "0x600A0"}} makes the
// firmware answer a GET it carried out with that value instead of the field's: a firmware
// that fills the whole value field, whatever the field's size.
#include <cstring>

#include "../board.h"
#include "../device_registry.h"
#include "../profile.h"
#include "acpi_tables.h"
#include "variable_store.h"
#include "firmware/le_fields.h"

namespace vboard {

namespace {

constexpr uint8_t kMailboxSmi = 0x90;
constexpr uint64_t kDefaultAddress = 0x7FE00000;
constexpr uint64_t kWindow = 0x10000;
constexpr size_t kRequestSize = 272;
constexpr size_t kNameUnits = 120;
constexpr uint32_t kGetVariable = 0x80000006;
constexpr uint32_t kSetVariable = 0x80000007;


// UTF-16LE units to UTF-8 (unpaired surrogates become U+FFFD).
std::string Utf8(const std::vector<uint16_t>& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class VariableMailbox : public Device {
 public:
  explicit VariableMailbox(uint64_t address) : address_(address) {}

  void attach(Board& board) override {
    if (!board.memory().covering(address_, kWindow))
      board.memory().add_region("variable_mailbox", address_, kWindow, true);
    Board* b = &board;
    board.smi().on(kMailboxSmi, [this, b](SmiRegisters&) { Handle(*b); });
  }

 private:
  void Handle(Board& board) {
    uint8_t request[kRequestSize];
    if (!board.memory().read(address_, request, sizeof request)) {
      Trace(board, {}, "no mailbox memory");
      return;
    }
    const uint32_t offset = le::Get32(request), size = le::Get32(request + 4), value = le::Get32(request + 8),
                   command = le::Get32(request + 12);
    Guid guid;
    std::memcpy(guid.data(), request + 16, guid.size());
    std::vector<uint16_t> units;
    bool terminated = false;
    for (size_t i = 0; i < kNameUnits && !terminated; ++i) {
      const uint16_t u = le::Get16(request + 32 + 2 * i);
      if (u == 0) terminated = true;
      else units.push_back(u);
    }
    const std::string name = Utf8(units);
    nlohmann::json args = {{"command", HexText(command)}, {"name", name}, {"guid", format_guid(guid)},
                           {"offset", HexText(offset)}, {"size", size}, {"value", HexText(value)}};
    VariableStoreApi* store = store_.get();
    if (!terminated) return Trace(board, args, "name without its zero unit");
    if (command != kGetVariable && command != kSetVariable) return Trace(board, args, "unknown command");
    if (size != 1 && size != 2 && size != 4) return Trace(board, args, "bad field size");
    std::optional<Variable> var = store ? store->get(name, guid) : std::nullopt;
    if (!var) return Trace(board, args, "unknown variable");
    if (offset > var->data.size() || size > var->data.size() - offset)
      return Trace(board, args, "field past the end");

    if (command == kGetVariable) {
      uint32_t field = static_cast<uint32_t>(le::Load(var->data.data() + offset, size));
      if (const FaultRule* lie = board.faults().find("variable_mailbox.answer")) {
        const nlohmann::json& params = lie->extra;
        const uint32_t told = params.is_object() && params.contains("value")
                                  ? static_cast<uint32_t>(ParseUnsigned(params["value"]))
                                  : 0;
        if (board.faults().should_fail("variable_mailbox.answer")) field = told;
      }
      uint8_t answer[4];
      le::Put32(answer, field);
      board.memory().write(address_ + 8, answer, 4);
      args["answer"] = HexText(field);
    } else {
      le::Store(var->data.data() + offset, value, size);
      store->set(*var);
    }
    Trace(board, args, "ok");
  }

  static void Trace(Board& board, const nlohmann::json& args, const char* outcome) {
    if (board.trace().enabled())
      board.trace().record("firmware", "variable_mailbox", args.is_null() ? nlohmann::json::object() : args,
                           outcome);
  }

  uint64_t address_;
  Link<VariableStoreApi> store_{this, "store"};
};

void CheckMailbox(const ProfileNode& m) {
  m.expect_object({"address"});
  const uint64_t address = m.unsigned_or("address", kDefaultAddress, 0xFFFFFFFF);
  if (address > 0x100000000ull - kWindow) m["address"].fail("the 64 KiB mailbox must lie below 4 GiB");
}

// Without an address of its own the buffer is where the DSDT's RAMB says (the ACPI tables
// are built first), else at the built-in board's address.
std::unique_ptr<Device> MakeVariableMailbox(Board& board) {
  uint64_t fallback = kDefaultAddress;
  if (AcpiTablesApi* acpi = board.find<AcpiTablesApi>())
    if (std::optional<uint32_t> ramb = acpi->dsdt_integer("RAMB"); ramb && *ramb) fallback = *ramb;
  return std::make_unique<VariableMailbox>(board.number("/variable_mailbox/address", fallback));
}

}  // namespace

VBOARD_DEVICE_ENTRY(variable_mailbox) = {"variable_mailbox", &MakeVariableMailbox, {"variable_mailbox"},
                                         &CheckMailbox, {"variable_mailbox.answer"}};

}  // namespace vboard
