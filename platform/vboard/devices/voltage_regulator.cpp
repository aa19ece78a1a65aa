// The voltage regulator controller model (voltage_regulator.h) at SMBus address 0x21: the
// core and graphics rails' registers.
#include "voltage_regulator.h"

#include <cstdio>

#include "../device_registry.h"
#include "../profile.h"
#include "../state_file.h"
#include "board_model/physics.h"

namespace vboard {

namespace {

// Models two rails of five one-byte registers each, served over SMBus, and derives each rail's
// voltage from them. ReadPreset builds the starting rails from the profile, for the check as well
// as for creation. Locate turns a command into a rail and register for read_byte and write_byte,
// and load-line accesses are also traced. The state file carries only register bytes, so nominal
// voltages come from the profile.
constexpr const char* kRegulatorStateFile = "voltage_regulator.json";
constexpr const char* kRailNames[2] = {"core", "graphics"};
// Must stay in the order of the Register enum: the loops use one index for both the name and the
// register.
constexpr const char* kRegNames[5] = {"load_line", "offset", "mode", "vid", "control"};

VoltageRegulator::Rail ReadRail(const ProfileNode* n, uint32_t nominal_mv) {
  VoltageRegulator::Rail rail;
  rail.nominal_mv = nominal_mv;
  rail.regs = {0x07, 0x00, 0x01, 0x47, 0x00};  // Level 1, VID mode at 600 mV
  if (!n) return rail;
  n->expect_object({"mode", "nominal_mv", "load_line", "offset", "vid", "control"});
  // The mode is left out because the profile gives it as a word, not a number; it is converted
  // below.
  for (uint32_t r = 0; r < 5; ++r)
    if (r != VoltageRegulator::kMode) rail.regs[r] = uint8_t(n->unsigned_or(kRegNames[r], rail.regs[r], 0xFF));
  std::string mode = n->text_or("mode", "vid");
  if (mode != "vid" && mode != "offset") (*n)["mode"].fail("is \"vid\" or \"offset\"");
  rail.regs[VoltageRegulator::kMode] = mode == "vid" ? 1 : 0;
  rail.nominal_mv = uint32_t(n->unsigned_or("nominal_mv", nominal_mv, 3000));
  return rail;
}

// A rail the section leaves out gets the register defaults from ReadRail and its own nominal
// voltage, 1200 mV for core or 1100 mV for graphics.
std::array<VoltageRegulator::Rail, 2> ReadPreset(const ProfileNode* n) {
  if (n) n->expect_object({"core", "graphics"});
  std::array<VoltageRegulator::Rail, 2> rails;
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t nominal = i == 0 ? 1200 : 1100;
    if (n && n->has(kRailNames[i])) {
      ProfileNode rail = (*n)[kRailNames[i]];
      rails[i] = ReadRail(&rail, nominal);
    } else {
      rails[i] = ReadRail(nullptr, nominal);
    }
  }
  return rails;
}

void CheckRegulator(const ProfileNode& n) { ReadPreset(&n); }

// The register's rail and place, for a register number within 0x22..0x26 or 0x42..0x46.
bool Locate(uint8_t command, VoltageRegulator::RailId* rail, VoltageRegulator::Register* r) {
  // Command 0x45 lies in the graphics range from 0x42, so it gives rail 1 and register 3, the VID.
  // 0x27 is in neither range; the outputs then stay unset, so callers must test the result first.
  for (uint8_t i = 0; i < 2; ++i)
    if (command >= VoltageRegulator::kRailBase[i] && command < VoltageRegulator::kRailBase[i] + 5) {
      *rail = VoltageRegulator::RailId(i);
      *r = VoltageRegulator::Register(command - VoltageRegulator::kRailBase[i]);
      return true;
    }
  return false;
}

}  // namespace

// The sign is printed apart from the number because dividing first would lose it: -50 / 1000 is 0,
// yet the text must read "-0.050 V".
std::string VoltsText(int32_t mv) {
  char text[24];
  const uint32_t magnitude = uint32_t(mv < 0 ? -mv : mv);
  std::snprintf(text, sizeof text, "%s%u.%03u V", mv < 0 ? "-" : "", magnitude / 1000, magnitude % 1000);
  return text;
}

void VoltageRegulator::attach(Board& board) { board.smbus().attach(kAddress, *this, kName); }

void VoltageRegulator::note_load_line(uint8_t command, const char* access, uint8_t value) {
  if (!board_.trace().enabled()) return;
  const std::optional<uint32_t> word = lock_->lock_word();
  board_.trace().record("firmware", kName,
                        {{"register", HexText(command)}, {"access", access}, {"value", HexText(value)},
                         {"lock_owned", word && (*word & 2) != 0}});
}

std::optional<uint8_t> VoltageRegulator::read_byte(uint8_t command) {
  RailId rail;
  Register r;
  if (!Locate(command, &rail, &r)) return std::nullopt;
  if (r == kLoadLine) note_load_line(command, "read", reg(rail, r));
  return reg(rail, r);
}

// Stores the whole byte unmasked, so bits that vid_mode and describe ignore still read back as
// written. A command outside both ranges changes nothing and returns false.
bool VoltageRegulator::write_byte(uint8_t command, uint8_t value) {
  RailId rail;
  Register r;
  if (!Locate(command, &rail, &r)) return false;
  set_reg(rail, r, value);
  if (r == kLoadLine) note_load_line(command, "write", value);
  return true;
}

// Computed afresh on each call, so a register write shows in the next result without any further
// step.
int32_t VoltageRegulator::output_mv(RailId rail) const {
  return physics::RegulatorMv(vid_mode(rail), reg(rail, kVid), reg(rail, kOffset), rails_[rail].nominal_mv);
}

// Changes rails_ but not preset_, so power_on still returns to the profile's values. A rail
// missing from the file keeps what it had.
void VoltageRegulator::load(const std::filesystem::path& state_dir) {
  ReadStateFile(state_dir / kRegulatorStateFile, [&](const ProfileNode& root) {
    root.expect_object({"core", "graphics"});
    for (uint32_t i = 0; i < 2; ++i) {
      if (!root.has(kRailNames[i])) continue;
      ProfileNode rail = root[kRailNames[i]];
      rail.expect_object({"load_line", "offset", "mode", "vid", "control"});
      // Here the mode is a raw byte like the others, unlike the profile's word, so the loop covers
      // all five registers.
      for (uint32_t r = 0; r < 5; ++r) rails_[i].regs[r] = uint8_t(rail[kRegNames[r]].unsigned_value(0xFF));
    }
  });
}

void VoltageRegulator::save(const std::filesystem::path& state_dir) {
  nlohmann::json state;
  for (uint32_t i = 0; i < 2; ++i)
    for (uint32_t r = 0; r < 5; ++r) state[kRailNames[i]][kRegNames[r]] = HexText(rails_[i].regs[r]);
  WriteStateFile(state_dir / kRegulatorStateFile, state);
}

void VoltageRegulator::describe(nlohmann::json& state) const {
  for (uint32_t i = 0; i < 2; ++i) {
    const RailId rail = RailId(i);
    nlohmann::json& s = state[kRailNames[i]];
    s["mode"] = vid_mode(rail) ? "VID" : "offset";
    s["output"] = VoltsText(output_mv(rail));
    // Shows just the register that sets the voltage in the current mode; the other is still listed
    // under "registers". The offset byte is read as signed: 0xF6 is -10 steps, shown as -50 mV.
    if (vid_mode(rail))
      s["vid"] = HexText(reg(rail, kVid));
    else
      s["offset"] = HexText(reg(rail, kOffset)) + " (" + std::to_string(int8_t(reg(rail, kOffset)) * 5) + " mV)";
    // Codes run opposite to levels: 7 gives Level 1 and 1 gives Level 7. Code 0 is handled apart,
    // as 8 - 0 would name a Level 8.
    const uint8_t code = reg(rail, kLoadLine) & 7;
    s["load_line"] = code ? "Level " + std::to_string(8 - code) : "none (code 0)";
    nlohmann::json regs;
    for (uint32_t r = 0; r < 5; ++r) regs[HexText(kRailBase[i] + r)] = HexText(reg(rail, Register(r)));
    s["registers"] = regs;
  }
}


namespace {

// Without the profile section no device is created, so this model does not attach to the SMBus at
// all.
std::unique_ptr<Device> MakeRegulator(Board& board) {
  const nlohmann::json& profile = board.profile();
  if (!profile.contains("voltage_regulator")) return nullptr;
  ProfileNode section(profile["voltage_regulator"], "/voltage_regulator");
  return std::make_unique<VoltageRegulator>(board, ReadPreset(&section));
}

}  // namespace

VBOARD_DEVICE_ENTRY(voltage_regulator) = {"voltage_regulator", &MakeRegulator, {"voltage_regulator"},
                                          &CheckRegulator};

}  // namespace vboard
