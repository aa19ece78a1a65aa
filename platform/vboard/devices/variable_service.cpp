// The BIOS's variable service for the update library: software SMI 0xEF over the board's
// UEFI variable store (variable_store.h).
//
// Register 4 holds the physical address of the 128-byte VAR_REGISTER_IMAGE: word 0 is
// sub-command × 256 + 0xEF, word 1 the address of the VAR_HEADER (vendor GUID, name address,
// attributes, data size, data address). Sub-command 1 reads a variable, 3 writes one (a
// size of 0 deletes it, as UEFI SetVariable does). The answer: word 0's low byte becomes 0
// (a handler took the request) with the error code in bits 8 to 15, and bit 0 of word 6 is
// set when the request failed. A read whose capacity is smaller than the variable answers
// the first `capacity` bytes and the variable's whole size (the update library reads the
// first 4 bytes of "AmiWrapperSetup" this way). Error codes: 0x82 invalid parameter, 0x85
// buffer too small (a capacity beyond the 128 KiB data buffer), 0x86 unsupported, 0x87
// device error, 0x8E not found.
//
// The mailbox: when the DSDT publishes "ANVM" (published_buffers.h), this device lays out
// the 24-byte VARIABLE_MAILBOX record at the name's value with the register image, header,
// name and data buffers after it.
//   "variable_service": {"present": true, "mailbox": "0x7A040000"}   (mailbox optional)
#include <algorithm>
#include <cstring>
#include <optional>

#include "../board.h"
#include "../device_registry.h"
#include "../profile.h"
#include "published_buffers.h"
#include "variable_store.h"
#include "firmware/le_fields.h"

namespace vboard {

namespace {

constexpr uint8_t kSmiVariable = 0xEF;
constexpr uint32_t kGet = 1, kSet = 3;
constexpr uint8_t kInvalidParameter = 0x82, kBufferTooSmall = 0x85, kUnsupported = 0x86,
                  kDeviceError = 0x87, kNotFound = 0x8E;
constexpr uint32_t kNameBufferSize = 512;
constexpr uint32_t kDataBufferSize = 0x20000;
constexpr uint32_t kImageAt = 0x100, kHeaderAt = 0x200, kNameAt = 0x400, kDataAt = 0x1000;
constexpr uint32_t kMailboxSize = 0x21000;


// UTF-16 name (with its terminator inside the 512-byte buffer) as UTF-8.
std::optional<std::string> ReadName(PhysicalMemory& memory, uint64_t address) {
  uint8_t raw[kNameBufferSize];
  if (!memory.read(address, raw, sizeof raw)) return std::nullopt;
  std::string name;
  for (uint32_t i = 0; i + 1 < sizeof raw; i += 2) {
    uint32_t c = le::Get16(raw + i);
    if (c == 0) return name.empty() ? std::nullopt : std::optional<std::string>(name);
    if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;  // the names here are in the BMP
    if (c < 0x80) {
      name += static_cast<char>(c);
    } else if (c < 0x800) {
      name += static_cast<char>(0xC0 | c >> 6);
      name += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      name += static_cast<char>(0xE0 | c >> 12);
      name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      name += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return std::nullopt;  // no terminator
}

class VariableService : public Device {
 public:
  VariableService(Board& board, std::optional<uint64_t> mailbox) : board_(board), mailbox_(mailbox) {}

  void attach(Board& board) override {
    board.smi().on(kSmiVariable, [this](SmiRegisters& regs) { on_request(regs); });
    if (!mailbox_) return;
    uint64_t base = *mailbox_;
    PlaceBuffers(board, "anvm_buffers", base, kMailboxSize);
    uint8_t record[24] = {};
    le::Put32(record + 8, base + kImageAt);
    le::Put32(record + 12, base + kHeaderAt);
    le::Put32(record + 16, base + kNameAt);
    le::Put32(record + 20, base + kDataAt);
    board.memory().write(base, record, sizeof record);
  }

 private:
  // Carries out the request; answers 0 or an error code.
  uint8_t serve(uint32_t sub_command, uint64_t header_address) {
    PhysicalMemory& memory = board_.memory();
    uint8_t h[32];
    if (!memory.read(header_address, h, sizeof h)) return kInvalidParameter;
    Guid guid;
    std::memcpy(guid.data(), h, 16);
    uint64_t name_address = le::Get32(h + 16), data_address = le::Get32(h + 28);
    uint32_t attributes = le::Get32(h + 20), size = le::Get32(h + 24);
    std::optional<std::string> name = ReadName(memory, name_address);
    if (!name) return kInvalidParameter;
    VariableStoreApi* store = store_.get();
    if (!store) return kDeviceError;

    if (sub_command == kGet) {
      std::optional<Variable> v = store->get(*name, guid);
      if (!v) return kNotFound;
      uint8_t out[8];
      le::Put32(out, v->attributes);
      le::Put32(out + 4, static_cast<uint32_t>(v->data.size()));
      memory.write(header_address + 20, out, sizeof out);
      // A capacity smaller than the variable gets its first bytes; the size tells the whole.
      size_t n = std::min<size_t>(v->data.size(), size);
      if (n > kDataBufferSize) return kBufferTooSmall;
      if (n && !memory.write(data_address, v->data.data(), n)) return kInvalidParameter;
      return 0;
    }
    if (sub_command == kSet) {
      if (size == 0) return store->remove(*name, guid) ? 0 : kNotFound;
      if (size > kDataBufferSize) return kInvalidParameter;
      Variable v{*name, guid, attributes, std::vector<uint8_t>(size)};
      if (!memory.read(data_address, v.data.data(), size)) return kInvalidParameter;
      store->set(v);
      return 0;
    }
    return kUnsupported;
  }

  void on_request(SmiRegisters& regs) {
    uint64_t image = regs.r[4];
    uint8_t words[28];
    if (!board_.memory().read(image, words, sizeof words)) return;  // nowhere to answer
    uint32_t sub_command = le::Get32(words) >> 8;
    uint8_t error = serve(sub_command, le::Get32(words + 4));
    uint8_t out[4];
    le::Put32(out, static_cast<uint32_t>(error) << 8);
    board_.memory().write(image, out, 4);
    le::Put32(out, (le::Get32(words + 24) & ~1u) | (error ? 1u : 0u));
    board_.memory().write(image + 24, out, 4);
    if (board_.trace().enabled())
      board_.trace().record("firmware", "variable_service",
                            {{"sub_command", sub_command}, {"error", HexText(error)}}, error == 0);
  }

  Board& board_;
  Link<VariableStoreApi> store_{this, "store"};
  std::optional<uint64_t> mailbox_;
};

void CheckVariableService(const ProfileNode& section) {
  section.expect_object({"present", "mailbox"});
  section.boolean_or("present", true);
  if (section.has("mailbox")) section["mailbox"].unsigned_value(0xFFFFFFFF);
}

std::unique_ptr<Device> MakeVariableService(Board& board) {
  const nlohmann::json& profile = board.profile();
  if (profile.contains("variable_service") &&
      !ProfileNode(profile["variable_service"], "/variable_service").boolean_or("present", true))
    return nullptr;
  return std::make_unique<VariableService>(board,
                                           PublishedAddress(profile, "variable_service", "ANVM", kMailboxSize));
}

}  // namespace

VBOARD_DEVICE_ENTRY(variable_service) = {"variable_service", &MakeVariableService,
                                         {"variable_service"}, &CheckVariableService};

}  // namespace vboard
