// Running the built boardctl binary as a subprocess on a test's own board
// (run_boardctl.h).
#include "run_boardctl.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace boardctl_test {

namespace {

// O_CLOEXEC drops these descriptors at execv. The copies dup2 makes on 0, 1 and 2 do not carry the
// flag, so boardctl starts with its three streams and none of the originals. The mode 0600 counts
// when O_CREAT makes the file.
int OpenFile(const std::filesystem::path& file, int flags) {
  return ::open(file.c_str(), flags | O_CLOEXEC, 0600);
}

}  // namespace

std::vector<std::string> RunResult::out_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

nlohmann::json RunResult::json() const {
  try {
    // The whole of stdout is parsed at once, so a second document or a stray line of text fails
    // the test. The null returned after a failure lets the test run on to its next check.
    return nlohmann::json::parse(out);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "stdout is not one JSON document (" << e.what() << "):\n" << out;
    return nullptr;
  }
}

RunResult RunBoardctl(const std::vector<std::string>& args, const std::filesystem::path& default_board,
                      const std::string& input) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/boardctl-run-XXXXXX";
  const std::filesystem::path io = ::mkdtemp(pattern);
  {
    // The unnamed stream closes at the end of the statement, so the input is in the file before it
    // is opened for the child.
    std::ofstream(io / "stdin", std::ios::binary) << input;
  }
  std::vector<std::string> argv_text = {BOARDCTL_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argv_text, which must not be changed or resized from
  // here until execv.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  const int in = OpenFile(io / "stdin", O_RDONLY);
  // Output goes to files and not pipes, so boardctl can print any amount while the parent just
  // waits, with no full pipe to block on.
  const int out = OpenFile(io / "stdout", O_WRONLY | O_CREAT | O_TRUNC);
  const int err = OpenFile(io / "stderr", O_WRONLY | O_CREAT | O_TRUNC);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setenv("BOARDKIT_BOARD", default_board.c_str(), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(out);
  ::close(err);
  int status = 0;
  ::waitpid(pid, &status, 0);

  RunResult result;
  // A run ended by a signal is reported as a shell would: signal 9 gives 137. A plain 127 can also
  // mean that execv failed.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = BoardctlTest::ReadFile(io / "stdout");
  result.err = BoardctlTest::ReadFile(io / "stderr");
  std::filesystem::remove_all(io);
  return result;
}

std::string FixturePluginPath() { return FIXTURE_PLUGIN_PATH; }

void BoardctlTest::SetUp() {
  scratch_ = std::make_unique<boardkit_test::ScratchDir>("boardctl-test");
  temp_ = scratch_->path();
}

void BoardctlTest::TearDown() { scratch_.reset(); }

RunResult BoardctlTest::Run(std::vector<std::string> args, const std::string& input) {
  args.insert(args.begin(), {"--board", board_dir().string()});
  // The environment names a different folder from the one --board gives.
  return RunBoardctl(args, temp_ / "default-board", input);
}

RunResult BoardctlTest::RunFixture(std::vector<std::string> args, const std::string& input) {
  // Run then puts --board in front, so the command line is --board DIR --plugin PATH and the
  // test's own words.
  args.insert(args.begin(), {"--plugin", FixturePluginPath()});
  return Run(std::move(args), input);
}

std::filesystem::path BoardctlTest::WriteFile(const std::string& name, const std::string& text) const {
  const std::filesystem::path file = temp_ / name;
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

std::string BoardctlTest::ReadFile(const std::filesystem::path& file) {
  // A file that cannot be opened reads as an empty string, with no failure reported here.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace boardctl_test
