// The board's own copies of the files its profile names (ACPI tables, memory contents), kept
// in the state directory under files/ so that the board does not depend on where the
// originals were (Board::input_file). Registered last, after every device that reads files.
// A copy that already holds the bytes is not written again.
#include <fstream>
#include <iterator>

#include "../board.h"
#include "../device_registry.h"
#include "../file_io.h"
#include "../state_transaction.h"

namespace vboard {

namespace {

class ProfileFiles : public Device {
 public:
  explicit ProfileFiles(Board& board) : board_(board) {}
  void attach(Board&) override {}

  void save(const std::filesystem::path& state_dir) override {
    // Where the copies already kept are: the state directory, the transaction's own when
    // saving into its staging directory. One that replaces the whole state keeps none, so
    // every copy is staged; otherwise a copy already kept is left out of the save.
    std::filesystem::path kept_in = state_dir;
    if (const StateTransaction* t = StateTransaction::Active(); t && t->staging() == state_dir)
      kept_in = t->replaces_everything() ? std::filesystem::path() : t->dir();
    for (const Board::InputFile& input : board_.input_files()) {
      const std::filesystem::path copy = state_dir / "files" / input.copy_name;
      if (!kept_in.empty() && Holds(kept_in / "files" / input.copy_name, input)) continue;
      std::error_code ec;
      std::filesystem::create_directories(copy.parent_path(), ec);
      WriteFileAtomic(copy, std::string(input.bytes.begin(), input.bytes.end()));
    }
  }

 private:
  static bool Holds(const std::filesystem::path& copy, const Board::InputFile& input) {
    std::error_code ec;
    if (std::filesystem::equivalent(input.read_from, copy, ec)) return true;
    std::ifstream old{copy, std::ios::binary};
    if (!old) return false;
    const std::vector<uint8_t> held((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    return held == input.bytes;
  }

  Board& board_;
};

std::unique_ptr<Device> MakeProfileFiles(Board& board) { return std::make_unique<ProfileFiles>(board); }

}  // namespace

VBOARD_DEVICE_ENTRY(profile_files) = {"profile_files", &MakeProfileFiles, {}, nullptr};

}  // namespace vboard
