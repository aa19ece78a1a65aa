// The rail-offset device model (rail_offsets.h) at SMBus address 0x10: its three offset
// registers and their output voltages.
#include "rail_offsets.h"

#include "../device_registry.h"
#include "../profile.h"
#include "../state_file.h"

namespace vboard {

// Holds three one-byte voltage offsets and answers SMBus byte reads and writes on them. This table
// ties each register to its profile key, default and step; parsing, saving and reporting all walk
// it, and register r lives at index r - 1, so the numbers must stay 1 to 3. The profile gives the
// preset, and load() replaces the live registers.
const RailOffsets::Rail RailOffsets::kRails[3] = {
    {"cpu_input", "CPU input", 1, 1800, 10},
    {"pll_termination", "PLL termination", 2, 1050, 10},
    {"dram", "DRAM", 3, 1200, 5},
};

namespace {

constexpr const char* kRailStateFile = "rail_offsets.json";

// Serves the profile section and the state file, which share their keys. A missing key or a null
// node gives 0, which is no offset.
std::array<uint8_t, 3> ReadRegisters(const ProfileNode* n) {
  std::array<uint8_t, 3> regs{};
  if (!n) return regs;
  n->expect_object({"cpu_input", "pll_termination", "dram"});
  for (const RailOffsets::Rail& rail : RailOffsets::kRails)
    regs[rail.reg - 1] = uint8_t(n->unsigned_or(rail.key, 0, 0xFF));
  return regs;
}

void CheckRailOffsets(const ProfileNode& n) { ReadRegisters(&n); }

// Guards reg() and set_reg(), whose at() throws for other numbers.
bool Known(uint8_t command) { return command >= 1 && command <= 3; }

}  // namespace

void RailOffsets::attach(Board& board) { board.smbus().attach(kAddress, *this, kName); }

std::optional<uint8_t> RailOffsets::read_byte(uint8_t command) {
  if (!Known(command)) return std::nullopt;
  return reg(command);
}

bool RailOffsets::write_byte(uint8_t command, uint8_t value) {
  if (!Known(command)) return false;
  set_reg(command, value);
  return true;
}

// For DRAM, 0x05 gives 1200 + 25 = 1225 mV and 0x85 gives 1175 mV. The step is cast because a
// negative count times an unsigned step would wrap.
int32_t RailOffsets::output_mv(const Rail& rail) const {
  const uint8_t code = reg(rail.reg);
  const int32_t steps = code & 0x7F;
  return int32_t(rail.default_mv) + (code & 0x80 ? -steps : steps) * int32_t(rail.step_mv);
}

// preset_ is left alone, so power_on() still returns to the profile's values.
void RailOffsets::load(const std::filesystem::path& state_dir) {
  ReadStateFile(state_dir / kRailStateFile, [&](const ProfileNode& root) { regs_ = ReadRegisters(&root); });
}

void RailOffsets::save(const std::filesystem::path& state_dir) {
  nlohmann::json state;
  for (const Rail& rail : kRails) state[rail.key] = HexText(reg(rail.reg));
  WriteStateFile(state_dir / kRailStateFile, state);
}

void RailOffsets::describe(nlohmann::json& state) const {
  for (const Rail& rail : kRails)
    state[rail.key] = {{"voltage", VoltsText(output_mv(rail))}, {"register", HexText(rail.reg)},
                       {"value", HexText(reg(rail.reg))}};
}


namespace {

std::unique_ptr<Device> MakeRailOffsets(Board& board) {
  const nlohmann::json& profile = board.profile();
  if (!profile.contains("rail_offsets")) return nullptr;
  ProfileNode section(profile["rail_offsets"], "/rail_offsets");
  return std::make_unique<RailOffsets>(ReadRegisters(&section));
}

}  // namespace

VBOARD_DEVICE_ENTRY(rail_offsets) = {"rail_offsets", &MakeRailOffsets, {"rail_offsets"}, &CheckRailOffsets};

}  // namespace vboard
