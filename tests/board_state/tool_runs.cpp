// Running the built tools as child processes on one board (tool_runs.h), and reading the
// board they leave.
#include "tool_runs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "platform/vboard/board.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/devices/variable_store.h"
#include "platform/vboard/profile_source.h"
#include "platform/vboard/state_dir.h"
#include "platform/vboard/state_transaction.h"
#include "tests/support/file_bytes.h"

namespace board_state_test {

namespace {

// A file that cannot be opened reads as empty text, with no error raised.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Output goes to files under io rather than pipes, so a child never stalls on a full pipe while
// the test waits for another one. Two children must not share an io folder, since wait() reads
// both files back from it.
Child::Child(const std::string& tool, const std::vector<std::string>& args, const fs::path& io,
             const std::map<std::string, std::string>& env)
    : io_(io) {
  fs::create_directories(io);
  std::vector<std::string> words = {tool};
  words.insert(words.end(), args.begin(), args.end());
  // argv points into the strings of words, so words must be complete before the pointers are taken
  // and must not change until execv.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // Close-on-exec drops the original descriptors in the tool; the copies dup2 makes on 0, 1 and 2
  // lack that flag and stay open.
  const int out = ::open((io / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = ::open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
  ::close(in);
}

Child::~Child() {
  // A child left running when an assertion ends the test early is killed, then reaped so that no
  // zombie remains.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

bool Child::finished() {
  if (reaped_) return true;
  // With WNOHANG, waitpid gives 0 while the child still runs. Once it gives the pid, the status is
  // consumed, so status_ keeps it for a later wait().
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

Outcome Child::wait() {
  if (!reaped_) {
    ::waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  Outcome o;
  // A death by signal maps to 128 plus its number, as in a shell: SIGKILL (9) gives 137.
  o.exit_code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  o.out = ReadText(io_ / "stdout");
  o.err = ReadText(io_ / "stderr");
  return o;
}

void Child::kill() {
  // This does not reap, so wait() can still collect the status.
  if (!reaped_) ::kill(pid_, SIGKILL);
}

ToolRunTest::ToolRunTest() {
  std::random_device random;
  scratch_ = fs::temp_directory_path() / ("board-state-test-" + std::to_string(random()) + std::to_string(random()));
  fs::create_directories(scratch_);
  board_ = scratch_ / "board";
}

ToolRunTest::~ToolRunTest() {
  // The board lives under scratch_, so this process lets go of it before the folder is removed.
  CloseBoard();
  std::error_code ignored;
  fs::remove_all(scratch_, ignored);
}

fs::path ToolRunTest::io() { return scratch_ / ("io-" + std::to_string(ios_++)); }

std::vector<std::string> ToolRunTest::BoardctlArgs(std::vector<std::string> args) const {
  args.insert(args.begin(), {"--board", board_.string()});
  return args;
}

std::vector<std::string> ToolRunTest::FlashtoolArgs(std::vector<std::string> args) const {
  args.insert(args.begin(), {"--board", board_.string(), "--library", FLASHAGENT_PATH});
  return args;
}

Outcome ToolRunTest::Boardctl(std::vector<std::string> args, const std::map<std::string, std::string>& env) {
  return Child(BOARDCTL_PATH, BoardctlArgs(std::move(args)), io(), env).wait();
}

Outcome ToolRunTest::Flashtool(std::vector<std::string> args, const std::map<std::string, std::string>& env) {
  return Child(FLASHTOOL_PATH, FlashtoolArgs(std::move(args)), io(), env).wait();
}

std::vector<uint8_t> ReadBytes(const fs::path& file) { return boardkit_test::ReadFileBytes(file); }

void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec passed, a folder that does not exist gives an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!vboard::IsLockFile(name) && vboard::IsBookkeeping(name)) names.push_back(name);
  }
  return names;
}

// This replaces the board the test process has open and closes it afterwards. An unknown name
// gives empty data.
std::vector<uint8_t> VariableData(const fs::path& dir, const std::string& name) {
  vboard::Board& board = vboard::OpenDirectory(dir, vboard::Access::kRead);
  std::vector<uint8_t> data;
  for (const vboard::Variable& v : board.find<vboard::VariableStoreApi>()->list())
    if (v.name == name) data = v.data;
  CloseBoard();
  return data;
}

// Opening the built-in profile takes the place of the directory's board, which frees its lock for
// other processes.
void CloseBoard() { vboard::OpenProfile(vboard::DefaultProfile(), "built-in profile"); }

}  // namespace board_state_test
