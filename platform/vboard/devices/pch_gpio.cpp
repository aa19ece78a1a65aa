// The PCH pad device model (pch_gpio.h): the pad registers in the private configuration
// space and the rails they switch.
#include "pch_gpio.h"

#include <cstdio>

#include "../device_registry.h"
#include "../profile.h"
#include "../state_file.h"

namespace vboard {

namespace {

// Keeps two configuration dwords for each pad and derives the board rails from them. ReadPreset()
// builds a complete map from the profile, the constructor copies it into dw_, and memory accesses
// find their entry through PchGpioPadAt(). The unchanged preset_ is what save() and describe()
// compare against to find the pads that differ. Map keys are the pad code shifted left by one,
// with the dword number in bit 0.
constexpr const char* kGpioStateFile = "pch_gpio.json";
constexpr uint32_t kPadStride = 16;
constexpr uint32_t kDefaultDw0 = 0x44000100;  // input, output buffer off

// The pad groups as the PCH lays them out: port id, DW0 offset of pad 0, pads.
struct Group {
  uint8_t pid;
  uint16_t first;
  uint8_t pads;
};
// The position in this table is the group number in pad codes, so reordering it would change the
// meaning of profiles, saved state and kRails. Code 0x00110015 is group 17, pad 21: port 0x69,
// register 0x0700 + 21 * 16 = 0x0850.
constexpr Group kGroups[] = {
    {0x6E, 0x0700, 25}, {0x6E, 0x0890, 23}, {0x6E, 0x0A00, 12}, {0x6E, 0x0AC0, 27}, {0x6E, 0x0C70, 8},
    {0x6D, 0x0700, 24}, {0x6D, 0x0880, 8},  {0x6D, 0x0900, 24}, {0x6C, 0x0700, 17}, {0x6B, 0x0700, 9},
    {0x6B, 0x0790, 16}, {0x6B, 0x0890, 24}, {0x6B, 0x0A10, 84}, {0x6A, 0x0700, 8},  {0x6A, 0x0780, 23},
    {0x6A, 0x08F0, 15}, {0x6A, 0x09E0, 24}, {0x69, 0x0700, 25}, {0x69, 0x0890, 9},  {0x69, 0x0920, 14},
};
constexpr uint32_t kGroupCount = sizeof(kGroups) / sizeof(kGroups[0]);

bool ValidPad(uint32_t pad) {
  uint32_t group = (pad >> 16) & 0xFF, number = pad & 0xFF;
  // The group is tested before it indexes the table. Group 0 has 25 pads, so 0x18 is its last
  // valid number and 0x19 is refused.
  return (pad & 0xFF00FF00) == 0 && group < kGroupCount && number < kGroups[group].pads;
}

uint32_t PadCode(uint32_t group, uint32_t number) { return group << 16 | number; }

// Pads are named as software writes their codes, with 0x08 in bits 31:24: "0x08000013".
std::string PadText(uint32_t pad) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", 0x08000000u | (pad & 0x00FF00FF));
  return text;
}

// "output high", as the pad's buffers and level say.
std::string PadMode(uint32_t dw0) {
  // Both bits are disable bits, hence the negation: 0x44000100 has the output off and the input
  // on, and reads as "input".
  bool out = !(dw0 & 0x100), in = !(dw0 & 0x200);
  if (out && !in) return dw0 & 1 ? "output high" : "output low";
  if (in && !out) return "input";
  return out ? "input and output" : "off";
}

uint32_t ParsePad(const ProfileNode& key_node, const std::string& key) {
  uint64_t code = 0;
  try {
    code = ParseUnsigned(nlohmann::json(key));
  } catch (const std::invalid_argument&) {
    key_node.fail("\"" + key + "\" is not a pad code");
  }
  // Bits 31:24 and 15:8 of a pad code carry nothing; the pads are named with them as
  // software writes them (0x08000013).
  uint32_t pad = uint32_t(code) & 0x00FF00FF;
  // The range test uses the full 64-bit code, since the cast above has already dropped the upper
  // half and would let an oversized code pass as a pad.
  if (code > 0xFFFFFFFF || !ValidPad(pad)) key_node.fail("\"" + key + "\" is no pad of the PCH");
  return pad;
}

// A null node gives every pad the built-in default.
std::map<uint32_t, uint32_t> ReadPreset(const ProfileNode* n) {
  uint32_t fallback = kDefaultDw0;
  std::map<uint32_t, uint32_t> given;
  if (n) {
    n->expect_object({"default_dw0", "pads"});
    fallback = uint32_t(n->unsigned_or("default_dw0", fallback, 0xFFFFFFFF));
    if (n->has("pads")) {
      ProfileNode pads = (*n)["pads"];
      pads.expect_object();
      for (const auto& [key, value] : pads.json().items()) {
        ProfileNode entry = pads[key.c_str()];
        // Different spellings of one pad, such as "0x00000013" and "0x08000013", share an entry,
        // and the one visited later wins.
        given[ParsePad(entry, key)] = uint32_t(entry.unsigned_value(0xFFFFFFFF));
      }
    }
  }
  std::map<uint32_t, uint32_t> dw;
  for (uint32_t g = 0; g < kGroupCount; ++g)
    for (uint32_t p = 0; p < kGroups[g].pads; ++p) {
      uint32_t code = PadCode(g, p);
      // Every pad gets both dwords, which is what lets later code use at() without a missing key.
      // Pad 0x13 is stored under 0x26 for DW0 and 0x27 for DW1.
      dw[code << 1] = given.count(code) ? given[code] : fallback;
      dw[code << 1 | 1] = 0;
    }
  return dw;
}

void CheckPchGpio(const ProfileNode& n) { ReadPreset(&n); }

}  // namespace

// These codes omit bits 31:24, matching the form dw0() looks up.
const PchGpio::Rail PchGpio::kRails[4] = {
    {"CPU 1.8V Small Rail", 0x00000014, 1800, 1900},
    {"PCH Core Voltage", 0x00000013, 820, 920},
    {"PCH 1.05V Primary Voltage", 0x00000015, 1050, 1150},
    {"PCH 1.8V Primary Voltage", 0x00110015, 1800, 1900},
};

// Offsets count from port 0x69, so bits 19:16 select the port. Offset 0x50834 is port 0x6E,
// register 0x834: 0x134 past the first pad, giving pad 19 and byte 4, the start of DW1. The byte
// can be as high as 15, so callers filter out the reserved ones themselves. On false the outputs
// are left untouched.
bool PchGpioPadAt(uint64_t offset, uint32_t* pad, uint32_t* byte) {
  const uint32_t pid = uint32_t(0x69 + (offset >> 16));
  const uint32_t reg = uint32_t(offset & 0xFFFF);
  for (uint32_t g = 0; g < kGroupCount; ++g) {
    const Group& group = kGroups[g];
    if (group.pid != pid || reg < group.first || reg >= group.first + group.pads * kPadStride) continue;
    *pad = PadCode(g, (reg - group.first) / kPadStride);
    *byte = (reg - group.first) % kPadStride;
    return true;
  }
  return false;
}

// dw_ is copied from preset_, not from the moved-from parameter. This relies on preset_ being
// declared before dw_ in the class.
PchGpio::PchGpio(Board& board, std::map<uint32_t, uint32_t> preset)
    : board_(board), preset_(std::move(preset)), dw_(preset_) {}

void PchGpio::attach(Board& board) { board.memory().add_device_region("pch_gpio", kWindowBase, kWindowSize, *this); }

uint8_t PchGpio::byte_at(uint64_t offset) const {
  uint32_t pad = 0, byte = 0;
  // Gaps between groups and bytes 8 to 15 of a pad read as 0.
  if (!PchGpioPadAt(offset, &pad, &byte) || byte >= 8) return 0;
  return uint8_t(dw_.at(pad << 1 | byte / 4) >> (8 * (byte % 4)));
}

uint64_t PchGpio::read(uint64_t offset, uint32_t size) {
  uint64_t value = 0;
  // Each byte is resolved separately, so an access may span two dwords or two pads. Size must be
  // at most 8 for the shift to stay in range.
  for (uint32_t i = 0; i < size; ++i) value |= uint64_t{byte_at(offset + i)} << (8 * i);
  return value;
}

bool PchGpio::read_block(uint64_t offset, uint8_t* out, uint64_t length) {
  for (uint64_t i = 0; i < length; ++i) out[i] = byte_at(offset + i);
  return true;
}

void PchGpio::write(uint64_t offset, uint64_t value, uint32_t size) {
  std::map<uint32_t, uint32_t> touched;  // pad -> DW0 before
  for (uint32_t i = 0; i < size; ++i) {
    uint32_t pad = 0, byte = 0;
    if (!PchGpioPadAt(offset + i, &pad, &byte) || byte >= 8) continue;
    uint32_t& dw = dw_.at(pad << 1 | byte / 4);
    // Has to run before the dword changes. emplace() keeps the first entry, so a write of several
    // bytes still records the value from before all of them.
    if (byte < 4) touched.emplace(pad, dw);
    const uint32_t shift = 8 * (byte % 4);
    // Replaces one byte and keeps the other three. Writing the two bytes 0x0201 to 0x44000100
    // passes through 0x44000101 and ends at 0x44000201, which is "output high".
    dw = (dw & ~(0xFFu << shift)) | uint32_t(uint8_t(value >> (8 * i))) << shift;
  }
  if (!board_.trace().enabled()) return;
  // Runs after all bytes are stored, so each pad gets one record with its final value. Writes that
  // reach only DW1 are not recorded.
  for (const auto& [pad, before] : touched) {
    const uint32_t now = dw0(pad);
    board_.trace().record("firmware", "pch_gpio",
                          {{"pad", PadText(pad)}, {"dw0", HexText(now)}, {"before", HexText(before)},
                           {"text", "pad " + PadText(pad) + " " + PadMode(now)}});
  }
}

uint32_t PchGpio::dw0(uint32_t pad) const {
  // Drops the bits that carry nothing, so 0x08000013 and 0x00000013 find the same pad.
  pad &= 0x00FF00FF;
  auto it = dw_.find(pad << 1);
  return it == dw_.end() ? 0 : it->second;
}

void PchGpio::set_dw0(uint32_t pad, uint32_t value) {
  pad &= 0x00FF00FF;
  // An invalid code is ignored. Storing it would add a key that preset_ lacks, and the at()
  // lookups in save() and describe() would then throw.
  if (ValidPad(pad)) dw_[pad << 1] = value;
}

uint32_t PchGpio::rail_mv(const Rail& rail) const {
  const uint32_t dw = dw0(rail.pad);
  // The level counts only while the output buffer is on. For pad 0x13, 0x44000201 selects 920 mV
  // and the default 0x44000100 leaves 820 mV.
  const bool driven_high = !(dw & 0x100) && (dw & 1);
  return driven_high ? rail.raised_mv : rail.normal_mv;
}

// Overlays the saved pads on the current values; pads the file does not name keep what they had.
void PchGpio::load(const std::filesystem::path& state_dir) {
  ReadStateFile(state_dir / kGpioStateFile, [&](const ProfileNode& root) {
    root.expect_object({"pads"});
    ProfileNode pads = root["pads"];
    pads.expect_object();
    for (const auto& [key, value] : pads.json().items()) {
      ProfileNode entry = pads[key.c_str()];
      entry.expect_array();
      if (entry.size() != 2) entry.fail("holds DW0 and DW1");
      uint32_t pad = ParsePad(entry, key);
      dw_[pad << 1] = uint32_t(entry.at(0).unsigned_value(0xFFFFFFFF));
      dw_[pad << 1 | 1] = uint32_t(entry.at(1).unsigned_value(0xFFFFFFFF));
    }
  });
}

void PchGpio::save(const std::filesystem::path& state_dir) {
  // Only the pads software changed; the rest are the profile's presets.
  nlohmann::json pads = nlohmann::json::object();
  for (const auto& [key, value] : dw_) {
    // DW1 entries are skipped here because each is handled together with its DW0 through key | 1.
    if (key & 1) continue;
    const uint32_t pad = key >> 1;
    // A difference in either dword saves both, since load() expects a pair for each pad.
    if (value == preset_.at(key) && dw_.at(key | 1) == preset_.at(key | 1)) continue;
    pads[PadText(pad)] = {HexText(value), HexText(dw_.at(key | 1))};
  }
  WriteStateFile(state_dir / kGpioStateFile, {{"pads", pads}});
}

void PchGpio::describe(nlohmann::json& state) const {
  nlohmann::json rails = nlohmann::json::array();
  for (const Rail& rail : kRails) {
    const uint32_t mv = rail_mv(rail);
    char volts[16];
    // Integer arithmetic to hundredths of a volt: 1050 gives "1.05 V" and 820 gives "0.82 V".
    std::snprintf(volts, sizeof volts, "%u.%02u V", mv / 1000, mv % 1000 / 10);
    rails.push_back({{"rail", rail.name}, {"voltage", volts}, {"pad", PadText(rail.pad)},
                     {"dw0", HexText(dw0(rail.pad))}, {"mode", PadMode(dw0(rail.pad))}});
  }
  state["rails"] = rails;
  nlohmann::json changed = nlohmann::json::object();
  for (const auto& [key, value] : dw_)
    if (!(key & 1) && value != preset_.at(key)) changed[PadText(key >> 1)] = HexText(value) + " (" + PadMode(value) + ")";
  if (!changed.empty()) state["changed_pads"] = changed;
}


namespace {

std::unique_ptr<Device> MakePchGpio(Board& board) {
  const nlohmann::json& profile = board.profile();
  // Without the section no device is created, so the defaults in ReadPreset() apply only to pads
  // that a present section leaves out.
  if (!profile.contains("pch_gpio")) return nullptr;
  ProfileNode section(profile["pch_gpio"], "/pch_gpio");
  return std::make_unique<PchGpio>(board, ReadPreset(&section));
}

}  // namespace

VBOARD_DEVICE_ENTRY(pch_gpio) = {"pch_gpio", &MakePchGpio, {"pch_gpio"}, &CheckPchGpio};

}  // namespace vboard
