// The board's own copies of the files its profile names (ACPI tables, memory contents), kept
// in the state directory under files/ so that the board does not depend on where the
// originals were (Board::input_file). Registered last, after every device that reads files.
// A copy that already holds the bytes is not written again.
#include <fstream>
#include <iterator>

#include "../board.h"
#include "../device_registry.h"

namespace vboard {

namespace {

class ProfileFiles : public Device {
 public:
  explicit ProfileFiles(Board& board) : board_(board) {}
  void attach(Board&) override {}

  void save(const std::filesystem::path& state_dir) override {
    for (const Board::InputFile& input : board_.input_files()) {
      const std::filesystem::path copy = state_dir / "files" / input.copy_name;
      std::error_code ec;
      if (std::filesystem::equivalent(input.read_from, copy, ec)) continue;
      if (std::ifstream old{copy, std::ios::binary}) {
        const std::vector<uint8_t> held((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        if (held == input.bytes) continue;
      }
      std::filesystem::create_directories(copy.parent_path(), ec);
      WriteFileAtomic(copy, std::string(input.bytes.begin(), input.bytes.end()));
    }
  }

 private:
  Board& board_;
};

std::unique_ptr<Device> MakeProfileFiles(Board& board) { return std::make_unique<ProfileFiles>(board); }

}  // namespace

VBOARD_DEVICE_ENTRY(profile_files) = {"profile_files", &MakeProfileFiles, {}, nullptr};

}  // namespace vboard
