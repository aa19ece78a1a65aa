// The board model: electrical and thermal state on the virtual clock, fed to the Super I/O.
#include "board_model.h"

#include <cmath>
#include <cstdio>

#include "../../device_registry.h"
#include "../../profile.h"
#include "../../state_file.h"
#include "../oc_mailbox_model.h"
#include "../super_io/fan_control.h"
#include "../super_io/sensors.h"
#include "../../seeded_mix.h"

namespace vboard {

namespace {

constexpr const char* kModelStateFile = "board_model.json";
constexpr uint32_t kPCoreRatioLimit = 0x1AD;
// Past this much time without a reading the model has settled; a longer gap is stepped over
// its last part only (the same on every machine, and an advance of days stays quick).
constexpr uint64_t kSettledMs = 3600 * 1000;

// Ties a profile key to the constant it sets, through a pointer to member, so one loop in
// ReadSettings can range-check and store them all. The limits are inclusive.
struct ConstantKey {
  const char* key;
  double physics::Constants::*field;
  double min, max;
};

// ReadSettings names these keys again in its expect_object list, so a new constant goes in both
// places.
constexpr ConstantKey kConstantKeys[] = {
    {"ambient_celsius", &physics::Constants::ambient_celsius, -40, 80},
    {"capacitance_nf", &physics::Constants::capacitance_nf, 0, 1000},
    {"idle_activity", &physics::Constants::idle_activity, 0, 1},
    {"leakage_w", &physics::Constants::leakage_w, 0, 1000},
    {"leakage_ref_celsius", &physics::Constants::leakage_ref_celsius, -40, 150},
    {"leakage_doubling_celsius", &physics::Constants::leakage_doubling_celsius, 1, 1000},
    {"tjmax_celsius", &physics::Constants::tjmax_celsius, 0, 150},
    {"throttle_band_celsius", &physics::Constants::throttle_band_celsius, 0.1, 100},
    {"r_still_k_per_w", &physics::Constants::r_still_k_per_w, 0, 100},
    {"r_min_k_per_w", &physics::Constants::r_min_k_per_w, 0, 100},
    {"fan_rpm_scale", &physics::Constants::fan_rpm_scale, 1, 100000},
    {"cpu_tau_s", &physics::Constants::cpu_tau_s, 0, 100000},
    {"package_k_per_w", &physics::Constants::package_k_per_w, 0, 10},
    {"board_offset_celsius", &physics::Constants::board_offset_celsius, -40, 80},
    {"board_k_per_w", &physics::Constants::board_k_per_w, 0, 10},
    {"board_tau_s", &physics::Constants::board_tau_s, 0, 100000},
};

// The range test is written as a negated "inside" so that a NaN, which fails every comparison, is
// turned away too.
double Number(const ProfileNode& n, double min, double max) {
  if (!n.json().is_number()) n.fail("a number");
  const double v = n.json().get<double>();
  if (!(v >= min && v <= max)) n.fail("a number from " + std::to_string(min) + " to " + std::to_string(max));
  return v;
}

// Takes the word "idle" or an object with exactly one shape in it. The checks on the burst times
// keep the arithmetic in LoadPattern::at() valid.
LoadPattern ReadLoad(const ProfileNode& n) {
  LoadPattern p;
  if (n.json() == "idle") return p;
  if (!n.json().is_object()) n.fail("\"idle\", {\"steady\": LEVEL} or {\"bursts\": {...}}");
  n.expect_object({"steady", "bursts"});
  // Equal answers mean that both keys are there or neither is, and both cases are refused.
  if (n.has("steady") == n.has("bursts")) n.fail("one of \"steady\" and \"bursts\"");
  if (n.has("steady")) {
    p.shape = LoadPattern::Shape::kSteady;
    p.level = Number(n["steady"], 0, 1);
    return p;
  }
  ProfileNode b = n["bursts"];
  b.expect_object({"level", "every_ms", "length_ms", "seed"});
  p.shape = LoadPattern::Shape::kBursts;
  p.level = b.has("level") ? Number(b["level"], 0, 1) : 1.0;
  p.every_ms = b.unsigned_or("every_ms", 60000);
  p.length_ms = b.unsigned_or("length_ms", 15000);
  // LoadPattern::at() divides by every_ms, so zero can't be let through.
  if (p.every_ms == 0) b["every_ms"].fail("at least 1 ms");
  // at() subtracts length_ms from every_ms in unsigned arithmetic; a longer burst would wrap round
  // to a huge number.
  if (p.length_ms > p.every_ms) b["length_ms"].fail("a burst is no longer than its period (every_ms)");
  p.seed = b.unsigned_or("seed", 0);
  return p;
}

struct Settings {
  physics::Constants constants;
  LoadPattern load;
  uint32_t ratio = 53;
};

// A null node means the profile has no section, and every setting keeps its default. Otherwise a
// key that is absent leaves its own default in place.
Settings ReadSettings(const ProfileNode* n) {
  Settings s;
  if (!n) return s;
  n->expect_object({"load", "ratio", "step_ms", "load_line_mohm", "ambient_celsius", "capacitance_nf", "idle_activity",
                    "leakage_w", "leakage_ref_celsius", "leakage_doubling_celsius", "tjmax_celsius", "throttle_band_celsius", "r_still_k_per_w", "r_min_k_per_w",
                    "fan_rpm_scale", "cpu_tau_s", "package_k_per_w", "board_offset_celsius", "board_k_per_w",
                    "board_tau_s"});
  for (const ConstantKey& c : kConstantKeys)
    if (n->has(c.key)) s.constants.*c.field = Number((*n)[c.key], c.min, c.max);
  if (n->has("load")) s.load = ReadLoad((*n)["load"]);
  s.ratio = uint32_t(n->unsigned_or("ratio", s.ratio, 255));
  s.constants.step_ms = uint32_t(n->unsigned_or("step_ms", s.constants.step_ms, 10000));
  // Steps of zero length would make attach() divide by zero and the loop in AdvanceTo() never end.
  if (s.constants.step_ms == 0) (*n)["step_ms"].fail("at least 1 ms");
  if (n->has("load_line_mohm")) {
    ProfileNode levels = (*n)["load_line_mohm"];
    levels.expect_array();
    if (levels.size() != 7) levels.fail("seven resistances, Level 1 to Level 7");
    // Level 1 goes to index 0, the entry LoadLineMohm() uses when there is no regulator.
    for (size_t i = 0; i < 7; ++i) s.constants.load_line_mohm[i] = Number(levels.at(i), 0, 100);
  }
  return s;
}

// Runs the same parsing as the factory and drops the result, so only the failures it raises
// matter.
void CheckBoardModel(const ProfileNode& n) { ReadSettings(&n); }

std::string Fixed(double v, int decimals, const char* unit) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f %s", decimals, v, unit);
  return text;
}

}  // namespace

// The load is a pure function of the time and the seed, so a step gives the same load however the
// clock got there.
double LoadPattern::at(uint64_t now_ms) const {
  switch (shape) {
    case Shape::kIdle: return 0;
    case Shape::kSteady: return level;
    case Shape::kBursts: {
      const uint64_t period = now_ms / every_ms, within = now_ms % every_ms;
      const uint64_t room = every_ms - length_ms;
      // Each period draws its own start, placed so that the burst ends inside the period. With
      // every_ms 60000 and length_ms 15000, time 130000 is 10000 ms into period 2, and the start
      // falls from 0 to 45000; a start of 4000 makes the load active from 4000 up to 19000, so
      // here it is on. When the burst fills the period, room is 0 and the load never drops.
      const uint64_t start = room ? SeededMix(seed ^ SeededMix(period)) % (room + 1) : 0;
      return within >= start && within < start + length_ms ? level : 0;
    }
  }
  return 0;
}

BoardModel::BoardModel(Board& board, physics::Constants constants, LoadPattern load, uint32_t ratio)
    : board_(board), k_(constants), load_(load), fallback_ratio_(ratio) {}

void BoardModel::attach(Board& board) {
  // Rounds down to a whole step, so steps fall on multiples of step_ms: with 250 ms steps, a clock
  // at 1130 gives 1000.
  at_ms_ = board.clock().now() / k_.step_ms * k_.step_ms;
  if (!chip_) return;
  // This callback and the clock's below capture this, so the model has to outlive their use.
  chip_->sensors().set_model([this](const std::string& sensor) { return value(sensor); });
  Settle();
  // Steps run as the clock passes them, so a setting changed later does not reach back to
  // steps before it. A board that loads its state waits for the saved model first.
  running_ = !board.loads_state();
  board.clock().watch([this](uint64_t now) {
    if (running_) AdvanceTo(now);
  });
}

int32_t BoardModel::RegulatorMv() const {
  if (!regulator_) return 1200;
  using R = VoltageRegulator;
  return regulator_->output_mv(R::kCore);
}

// The offset of mailbox domain 0 in millivolts, or 0 when there is no CPU model or the domain has
// no entry.
int32_t BoardModel::CpuOffsetMv() const {
  if (!cpu_) return 0;
  const auto& domains = cpu_->mailbox().state().domains;
  auto it = domains.find(0);
  return it == domains.end() ? 0 : OcMailboxModel::ToMillivolts(it->second.offset);
}

double BoardModel::LoadLineMohm() const {
  if (!regulator_) return k_.load_line_mohm[0];
  return physics::LoadLineMohm(k_, regulator_->reg(VoltageRegulator::kCore, VoltageRegulator::kLoadLine));
}

// Uses amps_ as the last round of Step() or Settle() left it, which is why those two call this
// again after each new current.
double BoardModel::core_volts() const { return physics::RailVolts(RegulatorMv(), CpuOffsetMv(), LoadLineMohm(), amps_); }

double BoardModel::PowerAt(double celsius, double volts, double load) const {
  // The low byte of the register is the ratio: 0x3535 gives 0x35, which is 53. A zero byte or a
  // missing CPU model falls back to the profile's ratio.
  uint32_t ratio = cpu_ ? uint32_t(cpu_->msr(kPCoreRatioLimit) & 0xFF) : 0;
  if (ratio == 0) ratio = fallback_ratio_;
  return physics::PowerW(k_, ratio, volts, celsius, load);
}

double BoardModel::FanRpm() { return chip_ ? chip_->fans().rpm("cpu_fan") : 0; }

// The power draws its current through the load line, which lowers the voltage and so the
// power: a few rounds of that settle it to well below a millivolt.
void BoardModel::Step(uint64_t at_ms) {
  const double dt = k_.step_ms / 1000.0;
  for (int i = 0; i < 3; ++i) {
    const double v = core_volts();
    watts_ = PowerAt(die_celsius_, v, load_.at(at_ms));
    // A rail at or below zero volts draws no current, which also avoids dividing by zero.
    amps_ = v > 0 ? watts_ / v : 0;
  }
  // Read before die_celsius_ changes, so a fan that follows the "cpu" sensor answers the
  // temperature from the end of the previous step.
  const double rpm = FanRpm();
  die_celsius_ = physics::LagStep(die_celsius_, physics::SteadyCelsius(k_, watts_, rpm), dt, k_.cpu_tau_s);
  board_celsius_ = physics::LagStep(board_celsius_, physics::BoardSteadyCelsius(k_, watts_), dt, k_.board_tau_s);
}

// Where the model settles idle (the board has just powered on): the die temperature, the fan
// speed it calls for and the power at both, found by repeated substitution.
void BoardModel::Settle() {
  // If the fan model asks value() for a temperature while this runs, AdvanceTo() returns at once
  // and value() hands back the current guess.
  busy_ = true;
  die_celsius_ = k_.ambient_celsius + 20;
  for (int i = 0; i < 200; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double v = core_volts();
      watts_ = PowerAt(die_celsius_, v, 0);
      amps_ = v > 0 ? watts_ / v : 0;
    }
    // Moving only halfway to the new answer damps the swing between fan speed and temperature: a
    // guess of 45 with a steady value of 35 becomes 40.
    die_celsius_ = (die_celsius_ + physics::SteadyCelsius(k_, watts_, FanRpm())) / 2;
  }
  board_celsius_ = physics::BoardSteadyCelsius(k_, watts_);
  busy_ = false;
}

// Runs the whole steps between at_ms_ and now_ms; a remainder shorter than a step waits for a
// later call. The first test also stops re-entry from a sensor read inside Step(), and covers a
// clock behind at_ms_, where the subtraction below would wrap.
void BoardModel::AdvanceTo(uint64_t now_ms) {
  if (busy_ || !running_ || now_ms < at_ms_ + k_.step_ms) return;
  busy_ = true;
  // Skips in whole steps to stay on the same grid. With 1000 ms steps, at_ms_ 0 and now_ms
  // 10000500, it jumps to 6400000 and then runs 3600 steps to 10000000.
  if (now_ms - at_ms_ > kSettledMs) at_ms_ += (now_ms - kSettledMs - at_ms_) / k_.step_ms * k_.step_ms;
  while (at_ms_ + k_.step_ms <= now_ms) {
    at_ms_ += k_.step_ms;
    Step(at_ms_);
  }
  busy_ = false;
}

// Catches up with the clock first, so a reading reflects the steps due by now. Temperatures are in
// °C and voltages in volts; an unknown sensor name reads 0.
double BoardModel::value(const std::string& sensor) {
  AdvanceTo(board_.clock().now());
  if (sensor == "cpu") return die_celsius_;
  // The package reads hotter than the die in proportion to power: 0.1 K/W at 100 W adds 10
  // degrees.
  if (sensor == "cpu_package") return die_celsius_ + k_.package_k_per_w * watts_;
  if (sensor == "motherboard") return board_celsius_;
  if (sensor == "vcore") return core_volts();
  if (sensor == "dram") {
    if (!rails_) return 1.2;
    for (const RailOffsets::Rail& r : RailOffsets::kRails)
      if (std::string(r.key) == "dram") return rails_->output_mv(r) / 1000.0;
  }
  return 0;
}

void BoardModel::load(const std::filesystem::path& state_dir) {
  ReadStateFile(state_dir / kModelStateFile, [this](const ProfileNode& root) {
    root.expect_object({"at_ms", "cpu_celsius", "board_celsius", "watts", "amps"});
    at_ms_ = root["at_ms"].unsigned_value(Clock::kMaxMs);
    die_celsius_ = Number(root["cpu_celsius"], -300, 1000);
    board_celsius_ = Number(root["board_celsius"], -300, 1000);
    watts_ = Number(root["watts"], 0, 1e6);
    amps_ = Number(root["amps"], 0, 1e6);
  });
  running_ = true;
  AdvanceTo(board_.clock().now());
}

// Kept to four decimals: the state reads the same whichever build's maths computed it (the
// 32-bit Windows build's floating point differs in the last bits), and the next run goes on
// from what was saved.
void BoardModel::save(const std::filesystem::path& state_dir) {
  AdvanceTo(board_.clock().now());
  // Rounds the live member through the reference as well as the saved copy, so this run and one
  // that loads the file go on from equal values: 45.123456 becomes 45.1235 in both.
  auto kept = [](double& v) { return v = std::round(v * 1e4) / 1e4; };
  WriteStateFile(state_dir / kModelStateFile, {{"at_ms", at_ms_},
                                          {"cpu_celsius", kept(die_celsius_)},
                                          {"board_celsius", kept(board_celsius_)},
                                          {"watts", kept(watts_)},
                                          {"amps", kept(amps_)}});
}

// Being const, this doesn't advance the model; it shows the state at the last step, whose time is
// stepped_to_ms.
void BoardModel::describe(nlohmann::json& state) const {
  state["load"] = load_.at(at_ms_);
  state["power"] = Fixed(watts_, 1, "W");
  state["current"] = Fixed(amps_, 1, "A");
  state["core_rail"] = Fixed(core_volts(), 3, "V");
  state["die"] = Fixed(die_celsius_, 2, "°C");
  state["motherboard"] = Fixed(board_celsius_, 2, "°C");
  state["stepped_to_ms"] = at_ms_;
}

namespace {

// The model drives the Super I/O's inputs, so a board without the chip has none.
std::unique_ptr<Device> MakeBoardModel(Board& board) {
  if (!board.profile().contains("super_io")) return nullptr;
  // Stays empty when the profile has no such section, and ReadSettings then gets a null pointer
  // and returns the defaults.
  std::optional<ProfileNode> section;
  if (board.profile().contains("board_model")) section.emplace(board.profile()["board_model"], "/board_model");
  Settings s = ReadSettings(section ? &*section : nullptr);
  return std::make_unique<BoardModel>(board, s.constants, s.load, s.ratio);
}

}  // namespace

VBOARD_DEVICE_ENTRY(board_model) = {"board_model", &MakeBoardModel, {"board_model"}, &CheckBoardModel};

}  // namespace vboard
