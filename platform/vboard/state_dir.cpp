// State directories: first use, open, init and reset; atomic file writes.
#include "state_dir.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

#if !defined(_WIN32)
#include <unistd.h>  // fsync
#endif

#include "board.h"

namespace fs = std::filesystem;

namespace vboard {

namespace {

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool IsEmptyOrMissing(const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) return true;
  return fs::is_directory(dir, ec) && fs::is_empty(dir, ec);
}

// A directory we may write a board into: missing, empty, or already a board.
void RequireBoardDirectory(const fs::path& dir) {
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
    throw ProfileError(dir.string() + ": not a directory");
  if (!IsEmptyOrMissing(dir) && !fs::exists(ProfilePath(dir), ec))
    throw ProfileError(dir.string() +
                       ": not a board state directory (it has files but no profile.json); "
                       "name an empty or new directory");
}

void CreateDirectory(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw ProfileError(dir.string() + ": cannot create the state directory: " + ec.message());
}

void WriteProfile(const fs::path& dir, const nlohmann::json& profile) {
  WriteFileAtomic(ProfilePath(dir), profile.dump(2) + "\n");
}

}  // namespace

fs::path DefaultStateDir() {
  if (std::string board = EnvOrEmpty("BOARDKIT_BOARD"); !board.empty()) return board;
  if (std::string state = EnvOrEmpty("XDG_STATE_HOME"); !state.empty())
    return fs::path(state) / "boardkit";
  std::string home = EnvOrEmpty("HOME");
#if defined(_WIN32)
  if (home.empty()) home = EnvOrEmpty("USERPROFILE");
#endif
  if (home.empty()) home = ".";
  return fs::path(home) / ".local" / "state" / "boardkit";
}

void WriteFileAtomic(const fs::path& file, const std::string& data) {
  static std::mt19937_64 random{std::random_device{}()};
  fs::path temp = file;
  temp += ".tmp-" + std::to_string(random() % 1000000000);
  std::FILE* out = std::fopen(temp.string().c_str(), "wb");
  if (!out) throw std::runtime_error(file.string() + ": cannot write (temporary file " + temp.string() + ")");
  bool ok = std::fwrite(data.data(), 1, data.size(), out) == data.size();
  ok = std::fflush(out) == 0 && ok;
#if !defined(_WIN32)
  ok = fsync(fileno(out)) == 0 && ok;
#endif
  ok = std::fclose(out) == 0 && ok;
  std::error_code ec;
  if (ok) fs::rename(temp, file, ec);
  if (!ok || ec) {
    fs::remove(temp, ec);
    throw std::runtime_error(file.string() + ": cannot write" + (ec ? ": " + ec.message() : std::string()));
  }
}

Board& OpenDirectory(const fs::path& dir) {
  RequireBoardDirectory(dir);
  std::unique_ptr<Board> board;
  std::error_code ec;
  if (fs::exists(ProfilePath(dir), ec)) {
    board = std::make_unique<Board>(ReadProfileFile(ProfilePath(dir)), ProfilePath(dir).string(), dir);
  } else {
    // First use: the built-in board, written out only once it has been built.
    board = std::make_unique<Board>(DefaultProfile(), "built-in profile");
    CreateDirectory(dir);
    WriteProfile(dir, DefaultProfile());
  }
  board->set_state_dir(dir);
  try {
    board->load();
  } catch (const ProfileError&) {
    throw;
  } catch (const std::exception& e) {
    throw ProfileError(dir.string() + ": " + e.what());
  }
  return Open(std::move(board));
}

void InitDirectory(const fs::path& dir, const fs::path& profile_file) {
  nlohmann::json profile = profile_file.empty() ? DefaultProfile() : ReadProfileFile(profile_file);
  Board fresh(profile, profile_file.empty() ? "built-in profile" : profile_file.string(), profile_file.parent_path());
  RequireBoardDirectory(dir);
  CreateDirectory(dir);
  // The stored profile names the board's own copies of the files it reads; the
  // "profile_files" device writes them with the rest of the state.
  WriteProfile(dir, fresh.profile_with_copies());
  fresh.set_state_dir(dir);
  fresh.save();
}

void ResetDirectory(const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(ProfilePath(dir), ec)) {
    // A board never used starts from the built-in profile anyway.
    InitDirectory(dir);
    return;
  }
  Board fresh(ReadProfileFile(ProfilePath(dir)), ProfilePath(dir).string(), dir);
  fresh.set_state_dir(dir);
  fresh.save();
}

}  // namespace vboard
