// Power loss at every cut point of an update: after the n-th erase or program, for every n
// from the first to the last, the flash must hold the old firmware, the new one, or a state
// the firmware recovers from, never a signed FV_US_MAIN over mixed contents.
//
// The states come from one update per case, observed through the tool's progress callback:
// the library calls it before every erase and program (and after the last, at the disable),
// so at each call the flash holds exactly what a power loss after the operations made so far
// would leave. A handful of cut points are also cut for real, with the board's
// "flash.power_loss" fault in a forked child, whose board halts saving its state directory;
// the flash.bin it leaves must equal the observed state.
//
// Acceptable states, as the firmware at the next start sees them:
//   old            the installed firmware, untouched
//   nvram_cleared  the installed firmware with NVRAM / NVRAM_BACKUP sectors erased (the
//                  update erases them before anything else; the firmware boots its old code
//                  and rebuilds its variables)
//   recovery       FV_US_MAIN without its "_FVH" signature: the BIOS runs its recovery path
//   new            the new firmware, as the complete update leaves it
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "platform/hwax/hwax.h"
#include "updater_fixtures.h"
#include "tests/support/file_bytes.h"

namespace updater_test {
namespace {

using firmware::kSectorSize;

constexpr uint32_t kFlashSize = 0x01000000;
constexpr uint32_t kUsMainSignature = 0x690000 + 40;
constexpr uint32_t kNvramStart = 0x500000, kNvramEnd = 0x560000;  // NVRAM and NVRAM_BACKUP
constexpr int kPowerLossExit = 3;  // as the flash tool ends at a power loss

// What the progress callback saw: the sector each flash operation touched, as it stood
// right after that operation (index k holds operation k + 1).
struct Observation {
  vboard::SpiFlash* flash = nullptr;
  std::vector<uint32_t> sectors;
  std::vector<std::vector<uint8_t>> contents;
  std::string fault;  // set when two operations ran between callbacks
};
Observation* g_observation = nullptr;

void Observe() {
  Observation& o = *g_observation;
  const auto& ops = o.flash->operations();
  if (ops.size() == o.sectors.size()) return;
  if (ops.size() != o.sectors.size() + 1 && o.fault.empty())
    o.fault = "operations " + std::to_string(o.sectors.size() + 1) + " to " +
              std::to_string(ops.size()) + " ran between two callbacks";
  const uint32_t sector = ops.back().offset & ~(kSectorSize - 1);
  o.sectors.push_back(sector);
  const uint8_t* cells = o.flash->data();
  o.contents.emplace_back(cells + sector, cells + sector + kSectorSize);
}

void BK_CDECL Progress(HWAX_PROGRESS_RECORD) { Observe(); }

enum class State { kOld, kNvramCleared, kRecovery, kNew, kMixedSigned };
const char* StateName(State s) {
  static const char* const kNames[] = {"old", "nvram_cleared", "recovery", "new", "MIXED_SIGNED"};
  return kNames[int(s)];
}

// Sector-wise bookkeeping of one flash image against the old and the new firmware, so that
// each cut point costs one sector's comparison.
class Classifier {
 public:
  Classifier(const std::vector<uint8_t>& old_image, const std::vector<uint8_t>& new_image)
      : old_(old_image), new_(new_image), now_(old_image) {
    for (uint32_t s = 0; s < kFlashSize / kSectorSize; ++s) Account(s, +1);
  }

  void Apply(uint32_t sector, const std::vector<uint8_t>& bytes) {
    Account(sector / kSectorSize, -1);
    std::memcpy(now_.data() + sector, bytes.data(), kSectorSize);
    Account(sector / kSectorSize, +1);
  }

  State state() const {
    if (unlike_old_ == 0) return State::kOld;
    if (unlike_new_ == 0) return State::kNew;
    if (std::memcmp(now_.data() + kUsMainSignature, "_FVH", 4) != 0) return State::kRecovery;
    if (outside_nvram_unlike_old_ == 0 && nvram_neither_old_nor_erased_ == 0) return State::kNvramCleared;
    return State::kMixedSigned;
  }
  const std::vector<uint8_t>& image() const { return now_; }

 private:
  void Account(uint32_t s, int sign) {
    const uint32_t at = s * kSectorSize;
    const bool like_old = std::memcmp(now_.data() + at, old_.data() + at, kSectorSize) == 0;
    const bool like_new = std::memcmp(now_.data() + at, new_.data() + at, kSectorSize) == 0;
    const bool nvram = at >= kNvramStart && at < kNvramEnd;
    const bool erased = nvram && std::all_of(now_.begin() + at, now_.begin() + at + kSectorSize,
                                             [](uint8_t b) { return b == 0xFF; });
    unlike_old_ += sign * !like_old;
    unlike_new_ += sign * !like_new;
    outside_nvram_unlike_old_ += sign * (!nvram && !like_old);
    nvram_neither_old_nor_erased_ += sign * (nvram && !like_old && !erased);
  }

  const std::vector<uint8_t>& old_;
  const std::vector<uint8_t>& new_;
  std::vector<uint8_t> now_;
  int64_t unlike_old_ = 0, unlike_new_ = 0, outside_nvram_unlike_old_ = 0, nvram_neither_old_nor_erased_ = 0;
};

std::vector<uint8_t> ReadFile(const std::filesystem::path& file) { return boardkit_test::ReadFileBytes(file); }

// Cuts the power for real after operation n: a forked child runs the update with the
// board's power-loss fault and a state directory; the board halts saving it, and the child
// ends there as the flash tool does (exit status 3). Returns the flash.bin it left, or empty
// with the reason in `why`.
std::vector<uint8_t> CutForReal(UpdaterHarness& flup, std::vector<uint8_t> capsule, uint64_t n,
                                const std::filesystem::path& dir, std::string& why) {
  std::filesystem::create_directories(dir);
  const pid_t child = fork();
  if (child == 0) {
    flup.board().set_state_dir(dir);
    flup.board().set_halt_handler([](const vboard::BoardHalt& halt) {
      _exit(halt.kind == vboard::BoardHalt::kPowerLoss && halt.save_error.empty() ? kPowerLossExit : 1);
    });
    flup.board().faults().add(vboard::Faults::parse({{"op", "flash.power_loss"}, {"nth", n}}));
    flup.update(capsule);
    _exit(0);  // the power stayed on: the parent reports it
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != kPowerLossExit) {
    why = "the board did not halt by power loss with its state saved (wait status " +
          std::to_string(status) + ")";
    return {};
  }
  return ReadFile(dir / "flash.bin");
}

struct CutCase {
  const char* name;
  // The new firmware from the installed one.
  std::vector<uint8_t> (*make_new)(const std::vector<uint8_t>& installed);
};

bool WrittenByTheUpdate(const std::string& region);

// About a tenth of the 4 KiB blocks of the regions the update writes, each with one byte
// changed in its second half (away from the volume headers).
std::vector<uint8_t> TenthOfTheBlocksChanged(const std::vector<uint8_t>& installed) {
  std::vector<uint8_t> image = installed;
  for (const auto& r : firmware::kRegions) {
    const std::string name(r.name);
    if (!WrittenByTheUpdate(name) || name.rfind("NVRAM", 0) == 0) continue;
    for (uint32_t block = r.offset; block < r.offset + r.size; block += kSectorSize)
      if ((block / kSectorSize) % 10 == 3) image[block + 0x800] ^= 0x01;
  }
  return image;
}

bool WrittenByTheUpdate(const std::string& region) {
  return region != "ME" && region != "FV_EVENT_LOG" && region != "IGD" && region != "FV_BACKUP";
}

// A new firmware release: the contents of every region the update writes from another
// revision.
std::vector<uint8_t> NewRelease(const std::vector<uint8_t>&) {
  FirmwareSpec spec;
  for (const auto& r : firmware::kRegions)
    if (WrittenByTheUpdate(std::string(r.name))) spec.revisions[std::string(r.name)] = 2;
  return Image(spec);
}

class PowerLoss : public ::testing::TestWithParam<CutCase> {};

TEST_P(PowerLoss, EveryCutPointLeavesOldNewOrRecoverableFlash) {
  UpdaterHarness flup;
  flup.trace_enabled(false);
  const std::vector<uint8_t> installed = Image();
  Install(flup, installed);
  std::vector<uint8_t> capsule = CapsuleOf(GetParam().make_new(installed));
  flup.set_caller_id(kDirectFlashCaller);
  ASSERT_EQ(flup.check(capsule), STATUS_SUCCESS) << flup.message();
  const uint32_t blocks = flup.block_count();

  // The observed run, with a copy of the library's state and the board's taken first for the
  // real cuts (fork keeps both).
  Observation observation;
  observation.flash = &Flash(flup);
  g_observation = &observation;
  std::vector<uint8_t> for_cuts = capsule;
  ASSERT_EQ(flup.update(capsule, 0, reinterpret_cast<uintptr_t>(&Progress)), STATUS_SUCCESS)
      << flup.message();
  Observe();  // the last operation, if no callback followed it
  g_observation = nullptr;
  ASSERT_TRUE(observation.fault.empty()) << observation.fault;
  const std::vector<uint8_t> new_image = flup.flash();
  ASSERT_TRUE(new_image == RomOf(capsule)) << "the complete update does not leave the image it was given";
  const uint64_t cuts = observation.sectors.size();
  ASSERT_GT(cuts, 0u);

  // The real cuts: the first and last operations, the first operation after the NVRAM
  // erase, and a few more from a fixed seed.
  std::map<uint64_t, std::vector<uint8_t>> real;
  {
    std::vector<uint64_t> picks = {1, 96, 97, cuts - 1, cuts};
    std::mt19937_64 random(14);
    for (int i = 0; i < 3; ++i) picks.push_back(1 + random() % cuts);
    Install(flup, installed);
    flup.reload();  // the library as before its check; the check loads the capsule again
    flup.set_caller_id(kDirectFlashCaller);
    std::vector<uint8_t> checked = for_cuts;
    ASSERT_EQ(flup.check(checked), STATUS_SUCCESS);
    const auto dir = std::filesystem::temp_directory_path() /
                     ("boardkit-power-loss-" + std::to_string(getpid()));
    for (uint64_t n : picks) {
      if (n < 1 || n > cuts || real.count(n)) continue;
      std::string why;
      real[n] = CutForReal(flup, checked, n, dir / std::to_string(n), why);
      EXPECT_FALSE(real[n].empty()) << "cut after operation " << n << ": " << why;
    }
    std::filesystem::remove_all(dir);
  }

  Classifier flash(installed, new_image);
  std::map<State, uint64_t> seen;
  for (uint64_t n = 1; n <= cuts; ++n) {
    flash.Apply(observation.sectors[n - 1], observation.contents[n - 1]);
    const State state = flash.state();
    ++seen[state];
    EXPECT_NE(state, State::kMixedSigned)
        << "power lost after operation " << n << " (sector 0x" << std::hex
        << observation.sectors[n - 1] << std::dec << ") leaves a signed FV_US_MAIN over mixed contents";
    if (auto it = real.find(n); it != real.end() && !it->second.empty()) {
      EXPECT_TRUE(it->second == flash.image())
          << "the flash.bin of a real power loss after operation " << n << " is not the observed state";
    }
  }
  EXPECT_EQ(flash.state(), State::kNew);

  std::string summary;
  for (auto [state, count] : seen) summary += std::string(" ") + StateName(state) + " " + std::to_string(count);
  std::printf("%s: %llu power-loss cut points (%u blocks counted), %zu cut for real;%s\n",
              GetParam().name, static_cast<unsigned long long>(cuts), blocks, real.size(),
              summary.c_str());
  ::testing::Test::RecordProperty("cut_points", std::to_string(cuts));
}

INSTANTIATE_TEST_SUITE_P(Updates, PowerLoss,
                         ::testing::Values(CutCase{"tenth_of_the_blocks", &TenthOfTheBlocksChanged},
                                           CutCase{"new_release", &NewRelease}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace updater_test
